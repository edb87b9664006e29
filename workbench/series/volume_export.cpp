// The series' files for the 3D workstation: description, raw volume, positions, slice order,
// mark volume and value-reversed volume.
#include "workbench/series/volume_export.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>
#include <vector>

#include "platform/files.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "shared/buffers.h"
#include "shared/matrix4.h"
#include "shared/messages_exchanged.h"
#include "shared/utility.h"
#include "workbench/series/file_entity.h"
#include "workbench/series/own_temp_folder.h"
#include "workbench/series/settings.h"

// The in-memory records already hold little-endian samples, and floats and integers are copied
// out as they are.
static_assert(std::endian::native == std::endian::little);

namespace vx {
namespace {

std::atomic<std::int32_t> windowNumber{0};

using Writes = std::vector<platform::Profile::Write>;

// A file written in pieces, streamed through platform::ReplacingFile: the name changes only when
// every piece made it and the writer said so (Close); one given up half way leaves the name as
// it was.
class OutputFile {
 public:
  explicit OutputFile(const std::string& path) {
    if (!path.empty()) file_.emplace(path);
  }
  ~OutputFile() {
    if (file_) file_->Abandon();
  }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  bool IsOpen() const { return file_ && file_->Ok(); }

  void Write(const void* bytes, std::size_t count) {
    if (file_ && count > 0) file_->Write(bytes, count);
  }

  // True when the file was opened, fully written and put in its place.
  bool Close() {
    const bool done = file_ && file_->Commit();
    file_.reset();
    return done;
  }

 private:
  std::optional<platform::ReplacingFile> file_;
};

void Add(Writes& writes, const char* section, const char* key, std::string value) {
  writes.push_back({section, std::string(key), std::move(value)});
}

bool ApplyWrites(const std::string& path, const Writes& writes) {
  if (path.empty()) return false;
  // Descriptions are the program's own files: never written through a link at their name.
  return platform::Profile(path, platform::LinkAtName::kReplaceLink).WriteMany(writes);
}

// Bytes of one frame of the record: (bits / 8) x samples x rows x columns; -1 when the record's
// layout is unset, negative or too large to count.
std::int64_t FrameBytes(const SeriesImageRecord& r) {
  return FrameByteCount(r.columns, r.rows, r.samplesPerPixel, r.bitsAllocated);
}

// A file of the series next to its volume: the volume path with ".vol" replaced, so it stays
// in the folder the series was given even when TempSavePath changes later.
std::string SiblingPath(const FileEntity& s, const char* suffix) {
  const std::string& vol = s.volumePath;
  if (vol.size() > 4 && vol.compare(vol.size() - 4, 4, ".vol") == 0)
    return vol.substr(0, vol.size() - 4) + suffix;
  return platform::Format("%s%d%s", OwnTempFolder().c_str(), s.id, suffix);
}

std::string SignVolumePath(const FileEntity& s) { return SiblingPath(s, ".sign.vol"); }

struct DicomKey {
  const char* key;
  std::string DicomAttributeRecord::*field;
};

// [DicomInfo] in the order the keys are first written; the sign description takes the first 21.
constexpr DicomKey kDicomKeys[] = {
    {"StudyID", &DicomAttributeRecord::StudyID},
    {"StudyDate", &DicomAttributeRecord::StudyDate},
    {"StudyTime", &DicomAttributeRecord::StudyTime},
    {"StudyDescription", &DicomAttributeRecord::StudyDescription},
    {"PatientID", &DicomAttributeRecord::PatientID},
    {"PatientName", &DicomAttributeRecord::PatientName},
    {"PatientBirthday", &DicomAttributeRecord::PatientBirthday},
    {"PatientAge", &DicomAttributeRecord::PatientAge},
    {"PatientSex", &DicomAttributeRecord::PatientSex},
    {"Modality", &DicomAttributeRecord::Modality},
    {"SeriesNumber", &DicomAttributeRecord::SeriesNumber},
    {"SeriesDescription", &DicomAttributeRecord::SeriesDescription},
    {"mAccessionNumber", &DicomAttributeRecord::AccessionNumber},
    {"Manufacturer", &DicomAttributeRecord::Manufacturer},
    {"InstitutionName", &DicomAttributeRecord::InstitutionName},
    {"DiskNumber", &DicomAttributeRecord::DiskNumber},
    {"SliceThickness", &DicomAttributeRecord::SliceThickness},
    {"KV", &DicomAttributeRecord::KV},
    {"Ma", &DicomAttributeRecord::Ma},
    {"TR", &DicomAttributeRecord::TR},
    {"TE", &DicomAttributeRecord::TE},
    {"MediaStorageSOPClassUID", &DicomAttributeRecord::MediaStorageSOPClassUID},
    {"MediaStorageSOPInstanceUID", &DicomAttributeRecord::MediaStorageSOPInstanceUID},
    {"TransferSyntaxUID", &DicomAttributeRecord::TransferSyntaxUID},
    {"ImplementationClassUID", &DicomAttributeRecord::ImplementationClassUID},
    {"ImplementationVersionName", &DicomAttributeRecord::ImplementationVersionName},
    {"SpecificCharacterSet", &DicomAttributeRecord::SpecificCharacterSet},
    {"ImageType", &DicomAttributeRecord::ImageType},
    {"InstanceCreationDate", &DicomAttributeRecord::InstanceCreationDate},
    {"InstanceCreationTime", &DicomAttributeRecord::InstanceCreationTime},
    {"SOPClassUID", &DicomAttributeRecord::SOPClassUID},
    {"SOPInstanceUID", &DicomAttributeRecord::SOPInstanceUID},
    {"OriginalSpecializedSOPClassUID", &DicomAttributeRecord::OriginalSpecializedSOPClassUID},
    {"SeriesDate", &DicomAttributeRecord::SeriesDate},
    {"AcquisitionDate", &DicomAttributeRecord::AcquisitionDate},
    {"ContentDate", &DicomAttributeRecord::ContentDate},
    {"SeriesTime", &DicomAttributeRecord::SeriesTime},
    {"AcquisitionTime", &DicomAttributeRecord::AcquisitionTime},
    {"ContentTime", &DicomAttributeRecord::ContentTime},
    {"AccessionNumber", &DicomAttributeRecord::AccessionNumber},
    {"ReferringPhysicianName", &DicomAttributeRecord::ReferringPhysicianName},
    {"StationName", &DicomAttributeRecord::StationName},
    {"ManufacturerModelName", &DicomAttributeRecord::ManufacturerModelName},
    {"DerivationDescription", &DicomAttributeRecord::DerivationDescription},
    {"PatientBirthDate", &DicomAttributeRecord::PatientBirthDate},
    {"ContrastBolusAgent", &DicomAttributeRecord::ContrastBolusAgent},
    {"BodyPartExamined", &DicomAttributeRecord::BodyPartExamined},
    {"DeviceSerialNumber", &DicomAttributeRecord::DeviceSerialNumber},
    {"SecondaryCaptureDeviceID", &DicomAttributeRecord::SecondaryCaptureDeviceID},
    {"DateofSecondaryCapture", &DicomAttributeRecord::DateofSecondaryCapture},
    {"TimeofSecondaryCapture", &DicomAttributeRecord::TimeofSecondaryCapture},
    {"SecondaryCaptureDeviceManufacturer",
     &DicomAttributeRecord::SecondaryCaptureDeviceManufacturer},
    {"SecondaryCaptureDeviceSoftwareVersions",
     &DicomAttributeRecord::SecondaryCaptureDeviceSoftwareVersions},
    {"SoftwareVersions", &DicomAttributeRecord::SoftwareVersions},
    {"ProtocolName", &DicomAttributeRecord::ProtocolName},
    {"PositionerPrimaryAngle", &DicomAttributeRecord::PositionerPrimaryAngle},
    {"PositionerSecondaryAngle", &DicomAttributeRecord::PositionerSecondaryAngle},
    {"PatientPosition", &DicomAttributeRecord::PatientPosition},
    {"StudyInstanceUID", &DicomAttributeRecord::StudyInstanceUID},
    {"SeriesInstanceUID", &DicomAttributeRecord::SeriesInstanceUID},
    {"PatientOrientation", &DicomAttributeRecord::PatientOrientation},
    {"PositionReferenceIndicator", &DicomAttributeRecord::PositionReferenceIndicator},
    {"ImageComments", &DicomAttributeRecord::ImageComments},
    {"PhotometricInterpretation", &DicomAttributeRecord::PhotometricInterpretation},
    {"PlanarConfiguration", &DicomAttributeRecord::PlanarConfiguration},
    {"PixelRepresentation", &DicomAttributeRecord::PixelRepresentation},
    {"BurnedInAnnotation", &DicomAttributeRecord::BurnedInAnnotation},
    {"LossyImageCompression", &DicomAttributeRecord::LossyImageCompression},
};
static_assert(std::size(kDicomKeys) == 68);
constexpr int kSignDicomKeyCount = 21;  // StudyID to TE

std::string PositionText(const FileEntity& s) {
  return platform::Format("%.5f,%.5f,%.5f", s.origin[0], s.origin[1], s.origin[2]);
}

std::string CountText(const FileEntity& s) { return platform::Format("%d", s.images.count); }

// Version and the geometry keys that the series and the mark descriptions share.
void AddGeometry(Writes& w, const FileEntity& s) {
  const float* o = s.orientation;
  Add(w, kDataInfoSection, "Version", kVolumeDescriptionVersion);
  Add(w, kDataInfoSection, "ImageSize", platform::Format("%d,%d", s.size[0], s.size[1]));
  Add(w, kDataInfoSection, "ImageCount", CountText(s));
  Add(w, kDataInfoSection, "ImagePosition", PositionText(s));
  // x first: the 3D workstation takes the first value as the size along a row.
  Add(w, kDataInfoSection, "ImageScale", platform::Format("%.5f,%.5f", s.spacing[0], s.spacing[1]));
  Add(w, kDataInfoSection, "ImageDistance", platform::Format("%.5f", s.spacing[2]));
  Add(w, kDataInfoSection, "ImageOrientation",
      platform::Format("%.5f,%.5f,%.5f,%.5f,%.5f,%.5f,%.5f,%.5f,%.5f", o[0], o[1], o[2], o[3], o[4],
                       o[5], o[6], o[7], o[8]));
}

void AddPatientPositionAndFile0(Writes& w, const FileEntity& s) {
  if (std::string pos = CleanIniValue(s.attributes.PatientPosition); !pos.empty())
    Add(w, kDataInfoSection, "PatientPosition", std::move(pos));
  if (Settings().DumpFilenameToIni == 1)
    Add(w, kDataInfoSection, "File0", CleanIniValue(s.firstFilePath));
}

void AddOrderFile(Writes& w, const FileEntity& s) {
  if (s.orderFileWritten && !s.orderPath.empty())
    Add(w, kDataInfoSection, "OrderFile", CleanIniValue(GetFileNameWithExt(s.orderPath)));
}

void AddDicomInfo(Writes& w, const DicomAttributeRecord& a, int count, bool signName) {
  for (int i = 0; i < count; ++i) {
    std::string value = CleanIniValue(a.*kDicomKeys[i].field);
    if (signName && kDicomKeys[i].field == &DicomAttributeRecord::PatientName) value += ".sign";
    Add(w, kDicomInfoSection, kDicomKeys[i].key, std::move(value));
  }
}

// The position file: each record's position as three floats, last record first.
bool WritePositionFile(FileEntity& s) {
  std::vector<float> values;
  values.reserve(static_cast<std::size_t>(s.images.count) * 3);
  for (std::int32_t i = s.images.count - 1; i >= 0; --i) {
    const SeriesImageRecord* r = s.images.items[i];
    for (int k = 0; k < 3; ++k) values.push_back(r ? r->position[k] : 0.0f);
  }
  if (s.positionPath.empty()) return false;
  return WriteFileBytes(s.positionPath, values.data(),
                        static_cast<std::int64_t>(values.size() * sizeof(float)));
}

// Every record present and of the first record's frame size; that size, or -1.
std::int64_t CommonFrameBytes(FileEntity& s) {
  if (s.images.count == 0) return 0;
  const SeriesImageRecord* first = s.images.items[0];
  if (!first) return -1;
  const std::int64_t bytes = FrameBytes(*first);
  if (bytes < 0 || bytes > INT32_MAX) return -1;
  for (std::int32_t i = 0; i < s.images.count; ++i) {
    const SeriesImageRecord* r = s.images.items[i];
    if (!r || FrameBytes(*r) != bytes) return -1;
  }
  return bytes;
}

// A value converted as the 32-bit truncation does: out of range gives the integer-indefinite
// value 80000000H, whose low bits are 0.
std::int32_t TruncateToInt32(float x) {
  if (x > -2147483648.0f && x < 2147483648.0f) return static_cast<std::int32_t>(x);
  return INT32_MIN;
}

void Keep(std::int32_t& result, std::int32_t code) {
  if (result == kVolumeOk) result = code;
}

// The intercept of the stored samples: the series' own, less what the hand-off added to them.
std::string InterceptText(const FileEntity& s) {
  return platform::Format(
      "%.5f", static_cast<double>(s.rescaleIntercept) +
                  static_cast<double>(s.storedShift) * static_cast<double>(s.rescaleSlope));
}

// The 3D workstation reads every 16-bit sample as signed and its intercept as a 16-bit integer.
// Unsigned samples above 32767 are lowered by the least shift that fits them (the value
// sample x slope + intercept stays exact, since the intercept is raised by shift x slope); 0 when
// no shift is needed, -1 when the raised intercept is not such an integer.
std::int32_t StoredShift(FileEntity& s) {
  if (s.bitsAllocated != 16 || s.samplesPerPixel != 1) return 0;
  std::int32_t highest = 0;
  for (const SeriesImageRecord* r : s.images) {
    if (!r || r->pixelRepresentation != 0) return 0;
    for (std::int32_t k = 0; k + 1 < r->pixels.size; k += 2) {
      std::uint16_t v;
      std::memcpy(&v, r->pixels.data + k, 2);
      highest = std::max<std::int32_t>(highest, v);
    }
  }
  if (highest <= INT16_MAX) return 0;
  const std::int32_t shift = highest - INT16_MAX;
  const double intercept = static_cast<double>(s.rescaleIntercept) +
                           static_cast<double>(shift) * static_cast<double>(s.rescaleSlope);
  if (intercept != std::trunc(intercept) || intercept < INT16_MIN || intercept > INT16_MAX)
    return -1;
  return shift;
}

}  // namespace

std::string DecodedVolumeFolder(const std::string& volumePath) {
  return (volumePath.empty() ? OwnTempFolder() : GetFileFolder(volumePath)) + "decoded/";
}

std::string DecodedVolumePath(const std::string& volumePath, std::int32_t id) {
  return platform::Format("%s%d.vol", DecodedVolumeFolder(volumePath).c_str(), id);
}

std::int32_t WorkbenchWindowNumber() { return windowNumber.load(); }
void SetWorkbenchWindowNumber(std::int32_t number) { windowNumber.store(number); }

std::string CleanIniValue(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b != 0x7F) out.push_back(c);
  }
  return out;
}

void FileEntity::PrepareTempFiles() {
  const SeriesLock hold = Lock();
  if (tempFilesPrepared) return;
  const std::string temp = OwnTempFolder();
  if (volumePath.empty()) {
    volumePath = platform::Format("%s%d.vol", temp.c_str(), id);
    // A left-over file (or a link planted in its place) goes; the series starts empty.
    if (FileExists(volumePath)) std::remove(volumePath.c_str());
    CreateFolderTree(GetFileFolder(volumePath));
    WriteFileBytes(volumePath, nullptr, 0);
  }
  if (descriptionPath.empty()) descriptionPath = platform::Format("%s%d.ini", temp.c_str(), id);
  if (positionPath.empty()) positionPath = platform::Format("%s%d.pos", temp.c_str(), id);
  tempFilesPrepared = 1;
}

void FileEntity::WriteOrderFile() {
  const SeriesLock hold = Lock();
  orderPath.clear();
  const std::int32_t n = images.count;
  if (n == 0) return;
  if (n >= 2) {
    PutInSliceOrder();
    const SeriesImageRecord* a = images.items[0];
    const SeriesImageRecord* b = images.items[1];
    if (a && b) spacing[2] = std::sqrt(SquaredDistance3(a->position, b->position));
  }
  orderPath = SiblingPath(*this, ".odr");
  std::vector<std::int32_t> order(static_cast<std::size_t>(n));
  for (std::int32_t l = 0; l < n; ++l) {
    const SeriesImageRecord* r = images.items[n - 1 - l];
    order[static_cast<std::size_t>(l)] = r ? r->orderIndex : -1;
  }
  // A failed rewrite may have left a damaged file: the description then stops naming it.
  orderFileWritten = WriteFileBytes(orderPath, order.data(), std::int64_t{n} * 4) ? 1 : 0;
}

std::int32_t FileEntity::WriteDescription(const std::string& path) {
  const SeriesLock hold = Lock();
  Writes w;
  GatherDescription(w);
  const std::lock_guard file(descriptionFile_);
  return ApplyWrites(path, w) ? kVolumeOk : kVolumeDescriptionFailed;
}

void FileEntity::WriteLoadedDescription(bool whenDue) {
  std::string path;
  Writes names, w;
  {
    const SeriesLock hold = Lock();
    if (whenDue && descriptionDue == 0) return;
    descriptionDue = 0;
    path = descriptionPath;
    // The later file names go in first, so the keys stand where the per-image writes put them:
    // after the first description's keys, before the ones this last description adds.
    if (!laterFileNames.empty() && !path.empty()) {
      names.reserve(laterFileNames.size());
      for (const auto& [index, name] : laterFileNames) {
        // A name with a line break cannot be an INI value; writing it alone used to fail.
        if (name.find_first_of("\r\n") != std::string::npos) continue;
        names.push_back({"DataInfo", platform::Format("file%d", index), name});
      }
      laterFileNames.clear();
    }
    GatherDescription(w);
  }
  const std::lock_guard file(descriptionFile_);
  if (!names.empty()) platform::Profile(path, platform::LinkAtName::kReplaceLink).WriteMany(names);
  ApplyWrites(path, w);
}

void FileEntity::GatherDescription(Writes& w) {
  const SeriesLock hold = Lock();
  AddGeometry(w, *this);
  Add(w, kDataInfoSection, "BitsAllocated", platform::Format("%d", bitsAllocated));
  Add(w, kDataInfoSection, "SamplePerPixel", platform::Format("%d", samplesPerPixel));
  Add(w, kDataInfoSection, "Slope", platform::Format("%.5f", rescaleSlope));
  Add(w, kDataInfoSection, "Intercept", InterceptText(*this));
  Add(w, kDataInfoSection, "WndWidth", platform::Format("%.0f", windowWidth));
  Add(w, kDataInfoSection, "WndLevel", platform::Format("%.0f", windowLevel));
  Add(w, kDataInfoSection, "DataFile", CleanIniValue(GetFileNameWithExt(volumePath)));
  Add(w, kDataInfoSection, "PositionFile", CleanIniValue(GetFileNameWithExt(positionPath)));
  AddPatientPositionAndFile0(w, *this);
  Add(w, kDataInfoSection, "Program2DTitle", WorkbenchWindowTitle(WorkbenchWindowNumber()));
  AddOrderFile(w, *this);
  AddDicomInfo(w, attributes, static_cast<int>(std::size(kDicomKeys)), false);
}

std::int32_t FileEntity::WriteVolumeFile() {
  const SeriesLock hold = Lock();
  // Until the simple viewer's frames are back, the records hold compressed bytes.
  if (!PixelsUsable()) return kVolumeNotDecoded;
  shortFramePath.clear();
  // Every frame takes exactly the frame size, so a padding byte after an odd-sized value cannot
  // shift the frames after it; records of another layout cannot be put into one volume at all.
  const std::int64_t frame = CommonFrameBytes(*this);
  if (frame < 0) return kVolumeFrameSizeMismatch;
  // A frame without all its pixels would be shown as a picture of what is not there (zeros are
  // air, or black): the series is refused, naming the file, and the last volume stays.
  for (const SeriesImageRecord* r : images) {
    if (r->pixels.size < frame) {
      shortFramePath = r->path;
      return kVolumeFrameShort;
    }
  }
  const std::int32_t shift = StoredShift(*this);
  if (shift < 0) return kVolumeValuesUnshowable;
  storedShift = shift;

  std::int32_t result = kVolumeOk;
  {
    OutputFile out(volumePath);
    std::vector<std::uint8_t> lowered;
    if (out.IsOpen()) {
      for (std::int32_t i = images.count - 1; i >= 0; --i) {
        const std::uint8_t* px = images.items[i]->pixels.data;
        if (shift != 0) {
          lowered.assign(px, px + frame);
          for (std::size_t k = 0; k + 1 < lowered.size(); k += 2) {
            std::uint16_t v;
            std::memcpy(&v, &lowered[k], 2);
            const auto t = static_cast<std::int16_t>(std::int32_t{v} - shift);
            std::memcpy(&lowered[k], &t, 2);
          }
          px = lowered.data();
        }
        out.Write(px, static_cast<std::size_t>(frame));
      }
    }
    if (!out.Close()) Keep(result, kVolumeDataFailed);
  }
  Writes w;
  Add(w, kDataInfoSection, "ImagePosition", PositionText(*this));
  Add(w, kDataInfoSection, "ImageCount", CountText(*this));
  Add(w, kDataInfoSection, "Intercept", InterceptText(*this));
  if (!ApplyWrites(descriptionPath, w)) Keep(result, kVolumeDescriptionFailed);
  if (!WritePositionFile(*this)) Keep(result, kVolumePositionFailed);
  return result;
}

std::int32_t FileEntity::ReloadPixelsFromVolumeFile() {
  const SeriesLock hold = Lock();
  // The simple viewer's own output, never the volume handed to the 3D workstation; whatever
  // else stands at its path (a pipe, a device) is refused rather than waited on.
  const std::string decoded = DecodedVolumePath(volumePath, id);
  const platform::OpenedFile file = platform::OpenRegularFile(decoded, true);
  if (!file.fd) return kVolumeDataFailed;
  const int fd = file.fd.Get();

  const std::int32_t n = images.count;
  if (n == 0) return 0;
  // Every frame must have the first record's size, or the frames would not line up.
  const std::int64_t frame = CommonFrameBytes(*this);
  if (frame <= 0 || file.size != frame * n) return kVolumeFrameSizeMismatch;

  // Read everything before touching a record, so a failed read changes nothing. Small frames
  // come in blocks of many: one read each kept the window waiting for a long cine loop's.
  constexpr std::int64_t kBlockBytes = std::int64_t{1} << 20;
  const std::int64_t perRead = std::max<std::int64_t>(1, kBlockBytes / frame);
  std::vector<std::uint8_t> block;
  std::vector<ByteBuffer> frames(static_cast<std::size_t>(n));
  for (std::int64_t first = 0; first < n; first += perRead) {
    const std::int64_t count = std::min<std::int64_t>(perRead, n - first);
    if (count > 1) {
      block.resize(static_cast<std::size_t>(count * frame));
      if (ReadFdBytes(fd, block.data(), count * frame) != count * frame) return kVolumeDataFailed;
    }
    for (std::int64_t k = 0; k < count; ++k) {
      ByteBuffer& b = frames[static_cast<std::size_t>(first + k)];
      b.growBy = 16;
      b.Resize(static_cast<std::int32_t>(frame));
      if (count > 1) {
        std::memcpy(b.data, block.data() + k * frame, static_cast<std::size_t>(frame));
      } else if (ReadFdBytes(fd, b.data, frame) != frame) {
        return kVolumeDataFailed;
      }
    }
  }
  // Bytes that changed while they were read are no one's decode.
  if (platform::IdentityOfFd(fd) != file.identity) return kVolumeChangedWhileRead;
  for (std::int32_t i = 0; i < n; ++i) {
    SeriesImageRecord* r = images.items[i];
    r->pixels = std::move(frames[static_cast<std::size_t>(i)]);
    r->flags |= kImagePixelsPresent;
  }
  MarkExternallyDecoded();
  SetPixelsUsable(true);
  return n;
}

std::string FileEntity::GetSignDescriptionPath() {
  const SeriesLock hold = Lock();
  return descriptionPath + ".sign";
}

std::int32_t FileEntity::WriteSignVolume() {
  const SeriesLock hold = Lock();
  const std::string signDescription = GetSignDescriptionPath();
  const std::string signVolume = SignVolumePath(*this);
  std::int32_t result = kVolumeOk;

  Writes head;
  AddGeometry(head, *this);
  Add(head, kDataInfoSection, "BitsAllocated", "16");
  Add(head, kDataInfoSection, "SamplePerPixel", "1");
  Add(head, kDataInfoSection, "Slope", "1");
  Add(head, kDataInfoSection, "Intercept", "");
  Add(head, kDataInfoSection, "DataFile", CleanIniValue(GetFileNameWithExt(signVolume)));
  Add(head, kDataInfoSection, "PositionFile", CleanIniValue(GetFileNameWithExt(positionPath)));
  AddPatientPositionAndFile0(head, *this);
  AddOrderFile(head, *this);
  AddDicomInfo(head, attributes, kSignDicomKeyCount, true);
  if (!ApplyWrites(signDescription, head)) Keep(result, kVolumeDescriptionFailed);

  // Frames follow the description's ImageSize; an image without a mask (marking switched off)
  // gets an empty frame, so the frames still line up with the positions.
  const std::int64_t pixels = std::int64_t{std::max(size[0], 0)} * std::max(size[1], 0);
  std::vector<std::int16_t> frame(static_cast<std::size_t>(pixels));
  std::int32_t largest = 0;
  OutputFile out(signVolume);
  if (out.IsOpen()) {
    for (std::int32_t i = images.count - 1; i >= 0; --i) {
      const SeriesImageRecord* r = images.items[i];
      const std::int64_t have = r ? std::min<std::int64_t>(r->markMask.size, pixels) : 0;
      for (std::int64_t k = 0; k < pixels; ++k) {
        const std::int32_t v = k < have ? r->markMask.data[k] * 100 : 0;
        largest = std::max(largest, v);
        frame[static_cast<std::size_t>(k)] = static_cast<std::int16_t>(v);
      }
      out.Write(frame.data(), frame.size() * sizeof(std::int16_t));
    }
  }
  if (!out.Close()) Keep(result, kVolumeDataFailed);

  Writes tail;
  Add(tail, kDataInfoSection, "WndWidth", platform::Format("%d", largest));
  Add(tail, kDataInfoSection, "WndLevel", platform::Format("%d", largest >> 1));
  Add(tail, kDataInfoSection, "ImagePosition", PositionText(*this));
  Add(tail, kDataInfoSection, "ImageCount", CountText(*this));
  if (!ApplyWrites(signDescription, tail)) Keep(result, kVolumeDescriptionFailed);
  if (!WritePositionFile(*this)) Keep(result, kVolumePositionFailed);
  return result;
}

std::int32_t FileEntity::GetValueRange(float* range) {
  const SeriesLock hold = Lock();
  if (!range || images.count == 0 || !PixelsUsable()) return 0;
  const SeriesImageRecord* first = images.items[0];
  if (!first || first->samplesPerPixel > 1) return 0;
  const bool unsigned16 = first->bitsAllocated == 16 && first->pixelRepresentation == 0;
  const bool gray8 = first->bitsAllocated == 8;
  if (!unsigned16 && !gray8) return 0;

  const auto sample = [&](const ByteBuffer& px, std::int32_t k) -> float {
    if (!unsigned16) return px.data[k];
    std::uint16_t s;
    std::memcpy(&s, px.data + 2 * k, 2);
    return s;
  };
  const auto samples = [&](const ByteBuffer& px) { return unsigned16 ? px.size / 2 : px.size; };

  // The caller's values are the start only when the last record has no pixels.
  float low = range[0];
  float high = range[1];
  if (const SeriesImageRecord* last = images.items[images.count - 1];
      last && samples(last->pixels) > 0)
    low = high = sample(last->pixels, 0);
  for (std::int32_t i = images.count - 1; i >= 0; --i) {
    const SeriesImageRecord* r = images.items[i];
    if (!r) continue;
    for (std::int32_t k = 0, n = samples(r->pixels); k < n; ++k) {
      const float v = sample(r->pixels, k);
      low = std::min(low, v);
      high = std::max(high, v);
    }
  }
  range[0] = low * rescaleSlope + rescaleIntercept;
  range[1] = high * rescaleSlope + rescaleIntercept;
  return 1;
}

std::int32_t FileEntity::ExportReversedVolume(const std::string& basePath, const float* values,
                                              const std::int32_t* range) {
  const SeriesLock hold = Lock();
  if (!values || !range) return kVolumeDataFailed;
  const std::int64_t first = range[0];
  const std::int64_t last = range[1];
  if (last - first + 1 <= 0) return 0;
  if (!PixelsUsable()) return kVolumeNotDecoded;

  const float v = rescaleSlope == 0.0f ? values[1] : (values[1] - rescaleIntercept) / rescaleSlope;
  const std::string volume = basePath + ".vol";
  std::int32_t result = kVolumeOk;
  std::int32_t written = 0;
  std::vector<float> positions;  // three per frame written, in the volume's order
  OutputFile out(volume);
  if (out.IsOpen()) {
    ByteBuffer copy;
    for (std::int64_t i = first; i <= last; ++i) {
      if (i < 0 || i >= images.count) continue;
      const SeriesImageRecord* r = images.items[i];
      if (!r || r->samplesPerPixel > 1) continue;
      copy.CopyFrom(r->pixels);
      if (r->samplesPerPixel == 1 && r->bitsAllocated == 16 && r->pixelRepresentation == 0) {
        for (std::int32_t k = 0; k + 1 < copy.size; k += 2) {
          std::uint16_t s;
          std::memcpy(&s, copy.data + k, 2);
          const auto t = static_cast<std::uint16_t>(TruncateToInt32(v - static_cast<float>(s)));
          std::memcpy(copy.data + k, &t, 2);
        }
      } else if (r->samplesPerPixel == 1 && r->bitsAllocated == 8) {
        for (std::int32_t k = 0; k < copy.size; ++k)
          copy.data[k] =
              static_cast<std::uint8_t>(TruncateToInt32(v - static_cast<float>(copy.data[k])));
      }
      if (copy.size <= 0) continue;  // no bytes: not a frame of the volume
      out.Write(copy.data, static_cast<std::size_t>(copy.size));
      positions.insert(positions.end(), r->position, r->position + 3);
      ++written;
    }
  }
  if (!out.Close()) Keep(result, kVolumeDataFailed);

  // The series' own position file and origin describe every record, last record first; the 3D
  // workstation places these frames by their own positions, so they get a file of their own.
  const std::string positionFile = basePath + ".pos";
  if (!WriteFileBytes(positionFile, positions.data(),
                      static_cast<std::int64_t>(positions.size() * sizeof(float))))
    Keep(result, kVolumePositionFailed);

  const std::string description = basePath + ".ini";
  if (WriteDescription(description) != kVolumeOk) Keep(result, kVolumeDescriptionFailed);
  Writes w;
  Add(w, kDataInfoSection, "DataFile", CleanIniValue(GetFileNameWithExt(volume)));
  Add(w, kDataInfoSection, "ImageCount", platform::Format("%d", written));
  if (!positions.empty())
    Add(w, kDataInfoSection, "ImagePosition",
        platform::Format("%.5f,%.5f,%.5f", positions[0], positions[1], positions[2]));
  Add(w, kDataInfoSection, "PositionFile", CleanIniValue(GetFileNameWithExt(positionFile)));
  if (!ApplyWrites(description, w)) Keep(result, kVolumeDescriptionFailed);
  return result == kVolumeOk ? written : result;
}

}  // namespace vx

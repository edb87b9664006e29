#include "workbench/series/mark_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/free_name.h"
#include "platform/gui/msgbox.h"
#include "platform/process.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "shared/nifti_reader.h"
#include "shared/notices.h"
#include "shared/system_error_text.h"
#include "shared/utility.h"
#include "workbench/series/file_entity.h"
#include "workbench/series/settings.h"
#include "workbench/series/volume_export.h"

namespace vx {

namespace {

constexpr std::size_t kListValueSize = 1024;

void ShowMessage(const std::string& text) {
  if (!text.empty()) Notify(text, "", platform::MB_OK);
}

// Frames into a file that replaces its name whole or not at all (platform::ReplacingFile).
class FrameWriter {
 public:
  explicit FrameWriter(platform::ReplacingFile& file) : file_(file) {}

  void Write(const void* bytes, std::size_t count) {
    if (count > 0) file_.Write(bytes, count);
  }
  // `have` bytes of the buffer, cut or padded with zeros to `frame` bytes.
  void WriteFrame(const ByteBuffer& buffer, std::int64_t frame) {
    const std::int64_t have = std::min<std::int64_t>(std::max(buffer.size, 0), frame);
    if (have > 0) Write(buffer.data, static_cast<std::size_t>(have));
    if (have < frame) {
      zeros_.resize(static_cast<std::size_t>(frame - have));
      Write(zeros_.data(), zeros_.size());
    }
  }

 private:
  platform::ReplacingFile& file_;
  std::vector<std::uint8_t> zeros_;
};

// The message for a file that could not be written, empty when it was.
std::string FailureText(const platform::ReplacingFile& file) {
  return file.Ok() ? std::string() : FileNotSavedText(file.Path(), file.Error());
}

// The length of a regular file (a link is not followed), -1 when it cannot be opened; its bytes
// go into `out` only when the length is `expected`.
std::int64_t ReadMaskFile(const std::string& path, std::int64_t expected, ByteBuffer& out) {
  // A pipe or device put in the mask's place must neither hang nor flood the import.
  const platform::OpenedFile file = platform::OpenRegularFile(path, true);
  if (!file.fd) return -1;
  std::int64_t done = 0;
  if (file.size == expected && expected <= INT32_MAX) {
    out.Resize(static_cast<std::int32_t>(expected));
    done = ReadFdBytes(file.fd.Get(), out.data, expected);
  }
  return done == expected ? expected : file.size;
}

std::int64_t PixelCount(const SeriesImageRecord& r) {
  return r.columns > 0 && r.rows > 0 ? std::int64_t{r.columns} * r.rows : 0;
}

// Bytes of one frame's pixels; 0 for an unset layout, -1 for one too large to count.
std::int64_t PixelBytes(const SeriesImageRecord& r) {
  if (r.bitsAllocated <= 0 || r.samplesPerPixel <= 0 || PixelCount(r) == 0) return 0;
  return FrameByteCount(r.columns, r.rows, r.samplesPerPixel, r.bitsAllocated);
}

bool FitsInt16(std::int64_t v) { return v >= 0 && v <= 32767; }

// ReadNiftiFrames on the file at `path`, each record's frame `frameBytesOf` bytes; on success
// the frames replace each record's `target` buffer. The reader's own text when the file cannot
// be opened.
std::string ReadFramesInto(PtrArray<SeriesImageRecord>& images, const std::string& path,
                           std::int64_t (*frameBytesOf)(const SeriesImageRecord&),
                           std::int64_t seriesBytes, ByteBuffer SeriesImageRecord::*target,
                           std::int32_t& result) {
  NiftiReader reader;
  reader.reportOn = 0;
  if (reader.Open(path) != 0) {
    result = kMarkFileUnreadable;
    return reader.reportText;
  }
  std::vector<NiftiFrameShape> frameShapes;
  for (std::int32_t i = 0; i < images.count; ++i) {
    const SeriesImageRecord& r = *images.items[i];
    frameShapes.push_back({r.columns, r.rows, frameBytesOf(r)});
  }
  std::vector<ByteBuffer> frames;
  std::string message = ReadNiftiFrames(reader, path, frameShapes, seriesBytes, frames, result);
  if (result >= 0)
    for (std::int32_t i = 0; i < images.count; ++i) images.items[i]->*target = std::move(frames[i]);
  return message;
}

// The header and frames of each file of the pair written and flushed, its name not yet
// replaced; kMarkFileWriteFailed with the file's errno in `file`.
std::int32_t FillSignNifti(FileEntity& s, platform::ReplacingFile& file) {
  const SeriesLock hold = s.Lock();
  if (!FitsInt16(s.size[0]) || !FitsInt16(s.size[1]) || !FitsInt16(s.images.count))
    return kMarkLayoutUnsupported;
  std::uint8_t header[kNiftiDataOffset];
  BuildNiftiHeader(header, static_cast<std::int16_t>(s.size[0]),
                   static_cast<std::int16_t>(s.size[1]), static_cast<std::int16_t>(s.images.count),
                   2, 8, s.spacing);
  FrameWriter out(file);
  out.Write(header, sizeof header);
  // Every image takes a whole frame, so the data always match the header; an image without
  // marks holds zeros.
  const std::int64_t frame = std::int64_t{s.size[0]} * s.size[1];
  for (std::int32_t i = s.images.count - 1; i >= 0; --i)
    out.WriteFrame(s.images.items[i]->markMask, frame);
  return file.Finish() ? kMarkFilesOk : kMarkFileWriteFailed;
}

std::int32_t FillImageNifti(FileEntity& s, platform::ReplacingFile& file) {
  const SeriesLock hold = s.Lock();
  if (!s.PixelsUsable()) return kMarkPixelsNotUsable;
  const std::int32_t bits = s.bitsAllocated * s.samplesPerPixel;
  const std::int32_t datatype = NiftiDatatypeFor(bits, s.samplesPerPixel);
  if (datatype == 0 || !FitsInt16(s.size[0]) || !FitsInt16(s.size[1]) || !FitsInt16(s.images.count))
    return kMarkLayoutUnsupported;
  std::uint8_t header[kNiftiDataOffset];
  BuildNiftiHeader(header, static_cast<std::int16_t>(s.size[0]),
                   static_cast<std::int16_t>(s.size[1]), static_cast<std::int16_t>(s.images.count),
                   static_cast<std::int16_t>(datatype), static_cast<std::int16_t>(bits), s.spacing);
  FrameWriter out(file);
  out.Write(header, sizeof header);
  const std::int64_t frame = std::int64_t{s.size[0]} * s.size[1] * NiftiBytesPerVoxel(datatype);
  for (std::int32_t i = s.images.count - 1; i >= 0; --i)
    out.WriteFrame(s.images.items[i]->pixels, frame);
  return file.Finish() ? kMarkFilesOk : kMarkFileWriteFailed;
}

// Both files of the pair replaced, or neither; the message saying which file failed and why,
// empty when both were written.
std::string WriteNiftiPair(FileEntity& s, const std::string& imagePath,
                           const std::string& signPath) {
  // Both are written and flushed before either name changes: a full disk, a refused name or a
  // kill leaves the earlier pair as it was.
  platform::ReplacingFile image(imagePath), sign(signPath);
  const std::int32_t imageResult = FillImageNifti(s, image);
  if (imageResult == kMarkPixelsNotUsable)
    return platform::Format("无法保存 %s：图像尚未解码", imagePath.c_str());
  if (imageResult == kMarkLayoutUnsupported)
    return platform::Format("无法保存 %s：该像素格式不能存为NIfTI", imagePath.c_str());
  if (!image.Ok()) return FailureText(image);
  if (FillSignNifti(s, sign) == kMarkLayoutUnsupported)
    return platform::Format("无法保存 %s：该像素格式不能存为NIfTI", signPath.c_str());
  if (!sign.Ok()) return FailureText(sign);
  if (!image.Commit()) return FailureText(image);
  if (!sign.Commit()) return FailureText(sign);
  return {};
}

// FileEntity::WriteSignFlags; `failure`, when given, receives the message for the first file not
// written.
std::int32_t WriteFlagFiles(FileEntity& s, const std::string& path, std::string* failure) {
  const SeriesLock hold = s.Lock();
  const std::string folder = GetFileFolder(path);
  const std::string list = GetFileNameWithExt(path);
  // The list holds this export's images alone: keys of an earlier one would name masks of
  // images that have none now.
  std::vector<platform::Profile::Write> writes = {{kMarkListSection, std::nullopt, std::nullopt}};
  std::int32_t result = kMarkFilesOk;
  std::int32_t n = 0;
  for (std::int32_t i = 0; i < s.images.count; ++i) {
    const SeriesImageRecord* r = s.images.items[i];
    if (!r || r->markMask.size <= 0) continue;
    const std::string dicom = CleanIniValue(GetFileNameWithExt(r->path));
    const std::string flag = MarkFileNameFor(list, i);
    writes.push_back({kMarkListSection, platform::Format("DicomFile_%d", i), dicom});
    writes.push_back({kMarkListSection, platform::Format("FlagFile_%d", i), flag});
    ++n;
    if (!IsPlainFileName(flag)) {
      result = kMarkFileWriteFailed;
      if (failure != nullptr && failure->empty())
        *failure = FileNotSavedText(folder + flag, EINVAL);
      continue;
    }
    platform::ReplacingFile out(folder + flag);
    out.Write(r->markMask.data, static_cast<std::size_t>(r->markMask.size));
    if (!out.Commit()) {
      result = kMarkFileWriteFailed;
      if (failure != nullptr && failure->empty()) *failure = FailureText(out);
    }
  }
  writes.push_back({kMarkCountSection, std::string("flagCount"), platform::Format("%d", n)});
  errno = 0;
  if (!platform::Profile(path).WriteMany(writes)) {
    result = kMarkFileWriteFailed;
    if (failure != nullptr && failure->empty())
      *failure = FileNotSavedText(path, errno != 0 ? errno : EIO);
  }
  return result == kMarkFilesOk ? n : result;
}

}  // namespace

std::int32_t FileEntity::WriteSignFlags(const std::string& path) {
  return WriteFlagFiles(*this, path, nullptr);
}

// ---- mask list -------------------------------------------------------------------------------

std::int32_t FileEntity::ReadSignFlags(const std::string& path) {
  std::string message;
  std::int32_t result = 0;
  {
    const SeriesLock hold = Lock();
    const platform::Profile list(path);
    const std::string folder = GetFileFolder(path);
    std::vector<std::pair<std::int32_t, ByteBuffer>> masks;
    if (!FileExists(path) || list.GetInt(kMarkCountSection, "flagCount", -1) < 0) {
      message = platform::Format("%s 标记列表已损坏", path.c_str());
      result = kMarkListInvalid;
    }
    for (std::int32_t i = 0; i < images.count && result >= 0; ++i) {
      const std::string dicom =
          list.GetString(kMarkListSection, platform::Format("DicomFile_%d", i), "", kListValueSize);
      if (dicom.empty()) continue;
      const std::string flag =
          list.GetString(kMarkListSection, platform::Format("FlagFile_%d", i), "", kListValueSize);
      // Names come from a file anyone may have edited: only files beside the list are read.
      if (!IsPlainFileName(flag)) {
        message = platform::Format("%s 标记列表已损坏", path.c_str());
        result = kMarkListInvalid;
        break;
      }
      // A mask is put only on the image it was taken from: the same index, and the same file.
      // (Compared as the list reads back, its blanks at either end dropped.)
      const std::string file = CleanIniValue(GetFileNameWithExt(images.items[i]->path));
      if (platform::TrimBlanks(dicom) != platform::TrimBlanks(file)) {
        message = MarkOfOtherImageMessage(path, dicom, i, file);
        result = kMarkListOtherImage;
        break;
      }
      ByteBuffer mask;
      mask.growBy = 16;
      const std::int64_t expected = PixelCount(*images.items[i]);
      const std::int64_t length = ReadMaskFile(folder + flag, expected, mask);
      if (length < 0) continue;  // the buffer stays as it is
      // The renderers and marking tools index a mask by columns and rows.
      if (length != expected || expected == 0) {
        message = SizeMessage(folder + flag, length, expected);
        result = kMarkFileSizeMismatch;
        break;
      }
      masks.emplace_back(i, std::move(mask));
    }
    if (result >= 0) {
      for (auto& [i, mask] : masks) images.items[i]->markMask = std::move(mask);
      result = static_cast<std::int32_t>(masks.size());
    }
  }
  ShowMessage(message);
  return result;
}

// ---- NIfTI pair --------------------------------------------------------------------------------

std::int32_t FileEntity::WriteSignNifti(const std::string& path) {
  platform::ReplacingFile file(path);
  const std::int32_t result = FillSignNifti(*this, file);
  if (result != kMarkFilesOk) return result;
  return file.Commit() ? kMarkFilesOk : kMarkFileWriteFailed;
}

std::int32_t FileEntity::WriteImageNifti(const std::string& path) {
  platform::ReplacingFile file(path);
  const std::int32_t result = FillImageNifti(*this, file);
  if (result != kMarkFilesOk) return result;
  return file.Commit() ? kMarkFilesOk : kMarkFileWriteFailed;
}

std::int32_t FileEntity::ReadSignNifti(const std::string& path) {
  std::string message;
  std::int32_t result = 0;
  {
    const SeriesLock hold = Lock();
    std::int64_t seriesBytes = FrameByteCount(size[0], size[1], 1, 8);
    if (seriesBytes > 0 &&
        __builtin_mul_overflow(seriesBytes, std::int64_t{images.count}, &seriesBytes))
      seriesBytes = -1;
    message =
        ReadFramesInto(images, path, PixelCount, seriesBytes, &SeriesImageRecord::markMask, result);
  }
  ShowMessage(message);
  return result;
}

std::int32_t FileEntity::ReadImageNifti(const std::string& path) {
  constexpr std::string_view kSignEnding = ".sign.nii";
  std::string message;
  std::int32_t result = 0;
  const bool named =
      path.size() >= kSignEnding.size() &&
      platform::EqualsNoCase(std::string_view(path).substr(path.size() - kSignEnding.size()),
                             kSignEnding);
  std::string imagePath;
  if (named) {
    const std::vector<std::string> candidates = CoupledImagePaths(path);
    imagePath = candidates.front();
    for (const std::string& c : candidates)
      if (FileExists(c)) {
        imagePath = c;
        break;
      }
  }
  if (!named) {
    message =
        platform::Format("%s 文件名不是xxx.sign.nii格式，无法载入 xxx.dicm.nii", path.c_str());
    result = kMarkFileNameInvalid;
  } else if (!FileExists(imagePath)) {
    message = platform::Format("%s 未找到", imagePath.c_str());
    result = kMarkFileMissing;
  } else {
    const SeriesLock hold = Lock();
    if (!PixelsUsable()) {
      result = kMarkPixelsNotUsable;
    } else {
      // -1 for a layout too large to count, which no file's size matches.
      std::int64_t seriesBytes = FrameByteCount(size[0], size[1], samplesPerPixel, bitsAllocated);
      if (seriesBytes > 0 &&
          __builtin_mul_overflow(seriesBytes, std::int64_t{images.count}, &seriesBytes))
        seriesBytes = -1;
      message = ReadFramesInto(images, imagePath, PixelBytes, seriesBytes,
                               &SeriesImageRecord::pixels, result);
    }
  }
  ShowMessage(message);
  return result;
}

// ---- the operations ----------------------------------------------------------------------------

MarkPairNames MarkPairFor(const std::string& path) {
  const std::string folder = GetFileFolder(path);
  const std::string ext = GetFileExtension(path);
  const std::string name = ext.empty() ? GetFileNameWithExt(path) : GetFileName(path);
  return {folder + name + ".dicm" + ext, folder + name + ".sign" + ext};
}

void FileEntity::ExportSigns(const void*, const std::string& path, std::int32_t mode) {
  std::string failure;
  if (mode == 0) {
    if (WriteFlagFiles(*this, path, &failure) < 0 && failure.empty())
      failure = FileNotSavedText(path, EIO);
  } else if (mode == 1) {
    // A path the splitters refuse would otherwise put both files into the current folder.
    if (!PathLimitError(path).empty()) {
      failure = FileNotSavedText(path, ENAMETOOLONG);
    } else {
      const MarkPairNames names = MarkPairFor(path);
      failure = WriteNiftiPair(*this, names.image, names.sign);
    }
  }
  ShowMessage(failure);
}

void FileEntity::ImportSigns(const void*, const std::string& path, std::int32_t mode) {
  if (mode == 0) {
    ReadSignFlags(path);
  } else if (mode == 1) {
    ReadSignNifti(path);
    if (Settings().NiiFileCoupleLoad) ReadImageNifti(path);
  }
}

std::string SignStatisticsName(std::string_view patientName, std::string_view seriesNumber) {
  // Values from the file: nothing in them may add a folder or a line to the name.
  const auto part = [](std::string_view value) {
    std::string out = platform::CutUtf8(platform::TrimBlanks(value), 64);
    for (char& c : out)
      if (c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '_';
    return out;
  };
  std::string name = kSignStatisticsPrefix;
  if (const std::string patient = part(patientName); !patient.empty()) name += "_" + patient;
  if (const std::string series = part(seriesNumber); !series.empty()) name += "_序列" + series;
  return name;
}

void FileEntity::WriteSignStatistics(FrameRenderRequest* request) {
  std::string text, patient, seriesNumber;
  {
    const SeriesLock hold = Lock();
    if (!request || request->frameIndex < 0 || request->frameIndex >= images.count) return;
    std::int64_t counts[256] = {};
    for (std::int32_t i = 0; i < images.count; ++i) {
      const ByteBuffer& m = images.items[i]->markMask;
      for (std::int32_t k = 0; k < m.size; ++k) ++counts[m.data[k]];
    }
    char when[32] = "";
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local)) std::strftime(when, sizeof when, "%Y%m%d-%H:%M:%S", &local);
    const float voxel = spacing[1] * spacing[0] * spacing[2];
    text = platform::Format("文件生成时间：%s \r\n", when);
    text += platform::Format("患者姓名：%s \r\n", attributes.PatientName.c_str());
    patient = attributes.PatientName;
    seriesNumber = attributes.SeriesNumber;
    text += platform::Format("数据尺寸：%d x %d x %d \r\n", size[0], size[1], images.count);
    text += platform::Format("单个像素体积： %0.2f mm^3 \r\n", voxel);
    text += "\r\n 统计标记序号: \r\n";
    bool any = false;
    for (int k = 1; k < 256; ++k) {
      if (counts[k] == 0) continue;
      any = true;
      text += platform::Format("序号：%d, 像素个数为：%lld, 所占体积为：%0.2f mm^3\r\n", k,
                               static_cast<long long>(counts[k]),
                               static_cast<float>(counts[k]) * voxel);
    }
    if (!any) text += "无任何像素被标记 \r\n";
  }
  // A new file of the user's own, named after the patient and the series: never the program
  // folder, and never another patient's statistics replaced.
  const std::string stem = platform::PatientOutputFolder(platform::UserFolder::kDocuments) +
                           SignStatisticsName(patient, seriesNumber);
  const platform::FreeName made = platform::ReserveFreeName(stem, ".txt");
  const std::string bytes = "\xFF\xFE" + platform::Utf8ToUtf16Le(text);
  if (made.path.empty() ||
      !WriteFileBytes(made.path, bytes.data(), static_cast<std::int64_t>(bytes.size()))) {
    if (!made.path.empty()) ::unlink(made.path.c_str());
    Notify("统计文件创建失败", "", platform::MB_OK);
    return;
  }
  if (Notify("文件创建成功，是否打开文件？", "", platform::MB_YESNO) == platform::IDYES)
    platform::OpenDocument(made.path);
}

}  // namespace vx

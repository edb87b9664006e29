// The files through which the region marks of a series leave and enter the workbench: the mask
// list (INI keys plus one raw ".vxflag" file per marked image), the NIfTI-1 pair
// "<name>.dicm<ext>" / "<name>.sign<ext>", and the statistics text. The FileEntity operations
// that write and read them live in mark_files.cpp.
//
// Everything here is plain C++ (no Qt) so that the importer's checks can be fuzzed alone.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text.h"
#include "shared/buffers.h"
#include "shared/nifti_reader.h"

namespace vx {

// Results of the inner steps (FileEntity::WriteSignFlags, ReadSignFlags, WriteImageNifti,
// WriteSignNifti, ReadSignNifti, ReadImageNifti). Writers return 0 or the number of mask files
// listed; readers the number of buffers replaced. A reader that fails changes nothing.
enum MarkFileResult : std::int32_t {
  kMarkFilesOk = 0,
  kMarkFileWriteFailed = -1,    // a file or key could not be written
  kMarkListInvalid = -2,        // not a mask list, or it names a file outside its folder
  kMarkFileSizeMismatch = -3,   // the data do not have the size of the series (or of the header)
  kMarkFileUnreadable = -4,     // the file cannot be opened
  kMarkFileNameInvalid = -5,    // a coupled import from a name that does not end in ".sign.nii"
  kMarkFileMissing = -6,        // the coupled ".dicm.nii" file does not exist
  kMarkPixelsNotUsable = -7,    // the records hold pixel data nobody decoded yet
  kMarkLayoutUnsupported = -8,  // a pixel layout without a NIfTI datatype, or sizes beyond int16
  kMarkListOtherImage = -9,     // a mask list names another DICOM file for an image
};

// The pair FileEntity::ExportSigns writes for a chosen path: "a.nii" gives "a.dicm.nii" and
// "a.sign.nii", "a" gives "a.dicm" and "a.sign". Both are replaced, or neither.
struct MarkPairNames {
  std::string image, sign;
};
MarkPairNames MarkPairFor(const std::string& path);

inline constexpr char kMarkListSection[] = "vxFlag";
inline constexpr char kMarkCountSection[] = "vxSign";
inline constexpr char kMarkFileSuffix[] = ".vxflag";
// The statistics of a series' marks go to a new file in the user's documents folder
// (platform::PatientOutputFolder), "<SignStatisticsName>.txt", or "...(1).txt" and on when that
// name is taken: never the program folder, never another file replaced.
inline constexpr char kSignStatisticsPrefix[] = "标记输出";
// "标记输出_<patient name>_序列<series number>", each part cut to 64 bytes, with '/' and control
// characters made '_', a part left out when empty.
std::string SignStatisticsName(std::string_view patientName, std::string_view seriesNumber);

// The mask file of image `index` of the list named `listName` (a name, no folder): named after
// the list, so that lists of other series in the same folder, whose DICOM files may well have
// the same names, never share a mask file, and one file of many frames has one mask per frame.
// Lists written before name their masks "<DICOM file>.vxflag"; the reader takes whatever
// FlagFile_i says.
inline std::string MarkFileNameFor(const std::string& listName, std::int32_t index) {
  return listName + "." + std::to_string(index) + kMarkFileSuffix;
}

// The message for a list whose DicomFile_i is not the file of image i.
inline std::string MarkOfOtherImageMessage(const std::string& listPath, const std::string& listed,
                                           std::int32_t index, const std::string& file) {
  return platform::Format("%s 的第%d张标记属于 %s，不是本序列的 %s，未载入任何标记",
                          listPath.c_str(), static_cast<int>(index + 1), listed.c_str(),
                          file.c_str());
}

// The image files that may be coupled with a mark file whose name ends in ".sign.nii" in any
// case, the likelier first: the name as the pair was saved, ".sign" become ".dicm" (".DICM" when
// written in capitals) and the extension as written ("Pair.sign.NII" goes with "Pair.dicm.NII");
// then the name ending in ".dicm.nii" in small letters, which older pairs renamed by hand use.
inline std::vector<std::string> CoupledImagePaths(const std::string& signPath) {
  constexpr std::size_t kSign = 5, kExtension = 4;  // ".sign", ".nii"
  if (signPath.size() < kSign + kExtension) return {};
  const std::size_t at = signPath.size() - kSign - kExtension;
  const std::string stem = signPath.substr(0, at);
  const bool capitals = signPath.compare(at, kSign, ".SIGN") == 0;
  std::vector<std::string> out = {stem + (capitals ? ".DICM" : ".dicm") +
                                  signPath.substr(at + kSign)};
  if (out.front() != stem + ".dicm.nii") out.push_back(stem + ".dicm.nii");
  return out;
}

inline constexpr std::int32_t kNiftiHeaderSize = 348;
inline constexpr std::int32_t kNiftiDataOffset = 352;  // header plus the four-byte extension flag

// A name read from a mask list may only name a file inside the list's folder: not empty, no
// "/", not "." or "..". (A backslash is an ordinary character here.)
inline bool IsPlainFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// Bytes per voxel as the suite's NIfTI readers count them: 2 for datatype 4 (signed 16-bit),
// 3 for 128 (RGB), 4 for 2304 (RGBA), 1 for everything else.
inline std::int32_t NiftiBytesPerVoxel(std::int32_t datatype) {
  switch (datatype) {
    case 4: return 2;
    case 128: return 3;
    case 2304: return 4;
    default: return 1;
  }
}

// The datatype of an image file for a pixel of `bitsPerPixel` bits (bits allocated x samples)
// in `samples` samples; 0 when the layout has none that the readers would size correctly.
inline std::int32_t NiftiDatatypeFor(std::int32_t bitsPerPixel, std::int32_t samples) {
  if (bitsPerPixel == 8 && samples == 1) return 2;
  if (bitsPerPixel == 16 && samples == 1) return 4;  // signed, whatever the pixel representation
  if (bitsPerPixel == 24 && samples == 3) return 128;
  if (bitsPerPixel == 32 && samples == 4) return 2304;
  return 0;
}

// The 352 bytes in front of the data of a single-file NIfTI-1 volume without extensions and
// without orientation: little-endian fields, everything not set here zero. `spacing` is x, y, z
// in mm (between columns, between rows, between slices), pixdim[1] to pixdim[3].
inline void BuildNiftiHeader(std::uint8_t* out, std::int16_t columns, std::int16_t rows,
                             std::int16_t count, std::int16_t datatype, std::int16_t bitpix,
                             const float* spacing) {
  std::memset(out, 0, kNiftiDataOffset);
  auto put16 = [out](int at, std::int16_t v) { std::memcpy(out + at, &v, sizeof v); };
  auto put32 = [out](int at, std::int32_t v) { std::memcpy(out + at, &v, sizeof v); };
  auto putF = [out](int at, float v) { std::memcpy(out + at, &v, sizeof v); };
  put32(0, kNiftiHeaderSize);
  out[38] = 'r';
  put16(40, 3);
  put16(42, columns);
  put16(44, rows);
  put16(46, count);
  for (int i = 4; i <= 7; ++i) put16(40 + 2 * i, 1);
  put16(70, datatype);
  put16(72, bitpix);
  putF(80, spacing[0]);
  putF(84, spacing[1]);
  putF(88, spacing[2]);
  putF(108, static_cast<float>(kNiftiDataOffset));
  out[123] = 10;  // millimetres and seconds
  std::memcpy(out + 344, "n+1", 4);
}

inline std::string SizeMessage(const std::string& path, std::int64_t fileSize,
                               std::int64_t seriesSize) {
  return platform::Format("%s的像素尺寸：%lld 不等于vol尺寸：%lld", path.c_str(),
                          static_cast<long long>(fileSize), static_cast<long long>(seriesSize));
}

// The shape form of the size message, for a file of the series' byte count whose slices have
// another width and height: columns x rows x slices of the file, then of the series.
inline std::string ShapeMessage(const std::string& path, const NiftiReader& reader,
                                std::int32_t columns, std::int32_t rows, std::size_t frames) {
  return platform::Format("%s的像素尺寸：%d×%d×%d 不等于vol尺寸：%d×%d×%d", path.c_str(),
                          reader.Dim(1), reader.Dim(2), reader.Dim(3), columns, rows,
                          static_cast<int>(frames));
}

// A record's frame as the series holds it.
struct NiftiFrameShape {
  std::int32_t columns = 0;
  std::int32_t rows = 0;
  std::int64_t bytes = 0;
};

// The data of an opened NIfTI file (its report off) as one buffer per record, the last record
// first. `frameShapes` holds each record's columns, rows and slice size, `seriesBytes` what the
// series holds in all. On success `result` is the number of frames and the text is empty;
// otherwise `result` is kMarkFileSizeMismatch, `frames` must not be used, and the text says why.
inline std::string ReadNiftiFrames(NiftiReader& reader, const std::string& path,
                                   const std::vector<NiftiFrameShape>& frameShapes,
                                   std::int64_t seriesBytes, std::vector<ByteBuffer>& frames,
                                   std::int32_t& result) {
  const std::int64_t slice =
      std::int64_t{reader.Dim(1)} * reader.Dim(2) * NiftiBytesPerVoxel(reader.Datatype());
  const bool positive = reader.Dim(1) > 0 && reader.Dim(2) > 0 && reader.Dim(3) > 0;
  const std::int64_t fileSize = positive ? slice * reader.Dim(3) : 0;
  result = kMarkFileSizeMismatch;
  if (fileSize != seriesBytes) return SizeMessage(path, fileSize, seriesBytes);
  // The marks are indexed by column and row: a slice of the same byte count but another width
  // would scramble them.
  for (const NiftiFrameShape& f : frameShapes)
    if (f.columns != reader.Dim(1) || f.rows != reader.Dim(2))
      return ShapeMessage(path, reader, f.columns, f.rows, frameShapes.size());
  // The data must be exactly what the header promises: a file cut short (or with a broken
  // extension list) would otherwise fill only some frames.
  const std::int64_t present = reader.header && reader.dataOffset >= kNiftiDataOffset
                                   ? reader.fileImage.count - reader.dataOffset
                                   : 0;
  if (present != fileSize) return SizeMessage(path, present, seriesBytes);
  const auto n = static_cast<std::int32_t>(frameShapes.size());
  frames.assign(frameShapes.size(), ByteBuffer{});
  reader.readCursor = reader.dataOffset;
  GrowArray<std::uint8_t> data;
  for (std::int32_t i = n - 1; i >= 0; --i) {
    const auto k = static_cast<std::size_t>(i);
    // Slices that do not line up with the frames would leave buffers of the wrong size.
    if (frameShapes[k].bytes != slice) return SizeMessage(path, slice, frameShapes[k].bytes);
    if (reader.ReadVolumeData(data) < 0) return SizeMessage(path, present, seriesBytes);
    frames[k].growBy = 16;
    frames[k].Resize(data.count);
    if (data.count > 0)
      std::memcpy(frames[k].data, data.data, static_cast<std::size_t>(data.count));
  }
  result = n;
  return {};
}

}  // namespace vx

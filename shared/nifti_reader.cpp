/*
 * Loads one file whole, reports on its header and extensions, and hands out slices from the copy
 * in memory. Open fills fileImage and calls Analyse, which runs DumpHeader and then
 * ReadExtensions; the first points header into the image, the second leaves the end of the
 * extension area in dataOffset. ReadVolumeData works from header and readCursor, which nothing
 * here sets to a starting value, so the caller must place it before the first slice. The code
 * tables serve only the report text, which grows through Append while reportOn is set.
 */
#include "shared/nifti_reader.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

#include "platform/files.h"
#include "platform/text.h"

namespace vx {

namespace {

// A code of a header field with its meaning; units and extensions have no `detail`.
struct CodeRow {
  int code;
  const char* name;
  const char* detail = nullptr;
};

// Every row needs a detail text, because DumpHeader passes it to %s without a null test. Rows may
// stand in any order and leave gaps, since FindRow scans them one by one.
const CodeRow kIntents[] = {
    {0, "one", "no parameters"},
    {2, "Correlation", "p1 = degrees of freedom (df)"},
    {3, "t test", "p1 = df"},
    {4, "F test", "p1 = numerator df, p2 = denominator df"},
    {5, "z score", "no parameters"},
    {6, "χ^2statistic", "p1 = df"},
    {7, "Beta distribution", "p1 = a, p2 = b"},
    {8, "Binomial distribution", "p1 = number of trials, p2 = probability per trial"},
    {9, "Gamma distribution", "p1 = shape, p2 = scale"},
    {10, "Poisson distribution", "p1 = mean"},
    {11, "Normal distribution", "p1 = mean, p2 = standard deviation"},
    {12, "Noncentral F statistic",
     "p1 = numerator df, p2 = denominator df, p3 = numerator noncentrality parameter"},
    {13, "Noncentral χ2 statistic", "p1 = dof, p2 = noncentrality parameter"},
    {14, "Logistic distribution", "p1 = location, p2 = scale"},
    {15, "Laplace distribution", "p1 = location, p2 = scale"},
    {16, "Uniform distribution", "p1 = lower end, p2 = upper end"},
    {17, "Noncentral t statistic", "p1 = dof, p2 = noncentrality parameter"},
    {18, "Weibull distribution", "p1 = location, p2 = scale, p3 = power"},
    {19, "χ distribution", "p1 = df*"},
    {20, "Inverse Gaussian", "p1 = μ, p2 = λ"},
    {21, "Extreme value type I", "p1 = location, p2 = scale"},
    {22, "p-value", "no parameters"},
    {23, "-ln(p)", "no parameters"},
    {24, "-log(p)", "no parameters"},
    {1001, "Estimate", "Estimate of some parameter, possibly indicated in intent_name"},
    {1002, "Label", "Indices of a set of labels, which may be indicated in aux_file."},
    {1003, "NeuroName", "Indices in the NeuroNames set of labels."},
    {1004, "Generic matrix",
     "For a MxN matrix in the 5th dimension, row major. p1 = M, p2 = N (integers as float); "
     "dim[5] = M*N."},
    {1005, "Symmetric matrix",
     "For a symmetric NxN matrix in the 5th dimension, row major, lower matrix. p1 = N (integer "
     "as float); dim[5] = N*(N+1)/2."},
    {1006, "Displacement vector", "Vector per voxel, stored in the 5th dimension."},
    {1007, "Vector", "As above, vector per voxel, stored in the 5th dimension."},
    {1008, "Point set",
     "Points in the space, in the 5th dimension. dim[1] = number of points; dim[2]=dim[3]=1; "
     "intent_name may be used to indicate modality."},
    {1009, "Triangle",
     "Indices of points in space, in the 5th dimension. dim[1] = number of triangles."},
    {1010, "Quaternion", "Quaternion in the 5th dimension."},
    {1011, "Dimless ", "Nothing. The intent may be in intent_name."},
    {2001, "Time series", "Each voxel contains a time series."},
    {2002, "Node index", "Each voxel is an index of a surface dataset."},
    {2003, "rgb",
     "rgb triplet in the 5th dimension. dim[0] = 5, dim[1] has the number of entries, dim[2:4] = "
     "1, dim[5] = 3."},
    {2004, "rgba",
     "rgba quadruplet in the 5th dimension. dim[0] = 5, dim[1] has the number of entries, "
     "dim[2:4] = 1, dim[5] = 4."},
    {2005, "Shape", "Value at each location is a shape parameter, such as a curvature."},
};

// Used for the report only. ReadVolumeData has its own switch for the bytes per voxel, so a row
// added here does not change how slices are cut.
const CodeRow kDatatypes[] = {
    {0, "unknown", "–"},
    {1, "bool", "1bit"},
    {2, "unsigned char", "8bit"},
    {4, "signed short", "16bit"},
    {8, "signed int", "32bit"},
    {16, "float", "32bit"},
    {32, "complex", "64bit"},
    {64, "double", "64bit"},
    {128, "rgb", "24bit"},
    {255, "“all”", "–"},
    {256, "signed char", "8bit"},
    {512, "unsigned short", "16bit"},
    {768, "unsigned int", "32bit"},
    {1024, "long long", "64bit"},
    {1280, "unsigned longlong", "64bit"},
    {1536, "long double", "128bit"},
    {1792, "double pair", "128bit"},
    {2048, "long double pair", "256bit"},
    {2304, "rgba", "32bit"},
};

const CodeRow kUnits[] = {
    {0, "Unknown"},
    {1, "Meter (m)"},
    {2, "Milimeter (mm)"},
    {3, "Micron (µm)"},
    {8, "Seconds (s)"},
    {16, "Miliseconds (ms)"},
    {24, "Microseconds (µs)"},
    {32, "Hertz (Hz)"},
    {40, "Parts-per-million (ppm)"},
    {48, "Radians per second (rad/s)"},
};

// Serves both qform_code and sform_code; as with the intents, each row must have a detail text.
const CodeRow kCoordinateSystems[] = {
    {0, "unknown", "Arbitrary coordinates. Use Method 1."},
    {1, "scanner_anat", "Scanner-based anatomical coordinates."},
    {2, "aligned_anat",
     "Coordinates aligned to another file, or to the “truth” (with an arbitrary coordinate "
     "center)."},
    {3, "talairach", "Coordinates aligned to the Talairach space."},
    {4, "mni_152", "Coordinates aligned to the MNI space."},
};

// A code absent from this table gets no line in the report, but ReadExtensions still steps over
// the extension by its size and counts it.
const CodeRow kExtensionCodes[] = {
    {0, "未知扩展，直接忽略"},
    {2, "DICOM扩展"},
    {4, "xml extensions used by the AFNI software package."},
};

// Returns the first row with this code, or null when there is none, which callers must test before
// printing. N is deduced from the array, so a new row needs no count changed.
template <std::size_t N>
const CodeRow* FindRow(const CodeRow (&table)[N], int code) {
  for (const CodeRow& row : table) {
    if (row.code == code) return &row;
  }
  return nullptr;
}

// Field readers over the header; every caller has checked that the image
// holds the field.
std::int32_t I32(const std::uint8_t* p, int offset) {
  // Copied bytewise because the position may be unaligned: an extension starts wherever the size
  // of the one before it ends.
  std::int32_t v;
  std::memcpy(&v, p + offset, sizeof v);
  return v;
}

std::int16_t I16(const std::uint8_t* p, int offset) {
  std::int16_t v;
  std::memcpy(&v, p + offset, sizeof v);
  return v;
}

// The cast makes the byte signed, so 0xFF reads as -1.
std::int8_t I8(const std::uint8_t* p, int offset) { return static_cast<std::int8_t>(p[offset]); }

// Widened to double, the type %f takes; the conversion is exact.
double F32(const std::uint8_t* p, int offset) {
  float v;
  std::memcpy(&v, p + offset, sizeof v);
  return static_cast<double>(v);
}

// A fixed text field up to its first zero byte, converted from ANSI.
std::string Text(const std::uint8_t* p, int offset, std::size_t length) {
  // The search stops at length, so a field filled to its last byte without a zero is taken whole
  // and nothing after it is read.
  const char* s = reinterpret_cast<const char*>(p + offset);
  const void* zero = std::memchr(s, 0, length);
  if (zero) length = static_cast<std::size_t>(static_cast<const char*>(zero) - s);
  return platform::FromAnsi(std::string_view(s, length));
}

// vox_offset's integer part. NaN and values outside the 32-bit range give
// INT32_MIN, the value the x86 truncating conversion yields for them.
std::int32_t TruncateToInt32(float value) {
  // Written as a negated range test so that NaN, which fails both comparisons, takes this branch
  // too. The upper bound is exactly 2^31 and the largest float below it is 2147483520, which still
  // fits. The lower literal rounds to -2^31 as a float, so that value also comes here and gets the
  // same result as a cast.
  if (!(value > -2147483649.0f && value < 2147483648.0f)) {
    return std::numeric_limits<std::int32_t>::min();
  }
  return static_cast<std::int32_t>(value);
}

// The ANALYZE `regular` flag as a character: a zero byte prints as nothing
// rather than a NUL inside the report.
std::string CharText(std::uint8_t byte) {
  if (byte == 0) return std::string();
  return platform::FromAnsi(std::string_view(reinterpret_cast<const char*>(&byte), 1));
}

// Each byte is sign-extended to 32 bits before printing, so the bytes 41 FF come out as
// "41,FFFFFFFF". The caller must have checked that offset + count lies within the image.
std::string SignedBytesHex(const std::uint8_t* p, int offset, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    if (i > 0) out += ',';
    out += platform::Format("%X", static_cast<unsigned>(static_cast<int>(I8(p, offset + i))));
  }
  return out;
}

}  // namespace

// Drops the text while the report is off, but the caller has already paid for formatting it;
// costly text is better guarded by reportOn at the call.
void NiftiReader::Append(const std::string& text) {
  if (reportOn) reportText += text;
}

// Open calls this last on both its paths, so the window finds reportText complete.
void NiftiReader::NotifyReportReady() {
  if (reportOn && notify_ && reportWindow_) notify_(reportWindow_, reportMessage_);
}

// Returns 0 once the file is loaded, even if it is empty or too short for a header, because the
// result of Analyse is not passed on; a null header tells the caller. On failure the image, header
// and offsets of an earlier file stay as they were, and only the report text is replaced.
// readCursor is not reset on either path.
std::int32_t NiftiReader::Open(const std::string& path) {
  // Only a regular file: a pipe or device could block or never end.
  const platform::OpenedFile file = platform::OpenRegularFile(path);
  // The upper limit exists because fileImage.count and the offsets kept in the class are 32-bit.
  if (!file.fd || file.size < 0 || file.size > std::numeric_limits<std::int32_t>::max()) {
    // Assigned directly rather than through Append, so the failure text is there even with the
    // report off.
    reportText = platform::Format("%s 打开失败", path.c_str());
    NotifyReportReady();
    return -1;
  }
  const auto length = static_cast<std::int32_t>(file.size);

  reportText.clear();
  Append(platform::Format("导入文件 %s \r\n", path.c_str()));
  header = nullptr;  // the image is about to move
  fileImage.Resize(length);
  Append(platform::Format("文件长度: %d \r\n", length));

  const std::int64_t got = ReadFdBytes(file.fd.Get(), fileImage.data, length);
  // A file that shrank while being read keeps only what was read.
  fileImage.count = static_cast<std::int32_t>(got);

  Analyse();
  NotifyReportReady();
  return 0;
}

// Results of the two steps are discarded: a file with fewer than 348 bytes still gives 0, with
// header left null. dataOffset stays 0 unless ReadExtensions reaches its end, so 0 means that no
// end of the extension area was found.
std::int32_t NiftiReader::Analyse() {
  // Nothing of an earlier file may survive into this analysis.
  header = nullptr;
  dataOffset = 0;
  Append("开始分析... \r\n\r\n");
  if (fileImage.count <= 0 || !fileImage.data) {
    Append("文件内容为空 \r\n");
    return -1;
  }
  DumpHeader();
  ReadExtensions();
  Append("\r\n分析结束");
  return 0;
}

std::int32_t NiftiReader::DumpHeader() {
  header = nullptr;
  if (fileImage.count < kHeaderSize || !fileImage.data) {
    Append("缺少nifni文件头 \r\n");
    return -2;
  }
  Append("\r\n-----分析文件头-----\r\n");
  // Set before the reportOn test, because Dim, Datatype and ReadVolumeData need the header whether
  // or not a report is wanted.
  header = fileImage.data;
  if (!reportOn) return -3;

  // The offsets below are fixed positions in the header. The last field, magic, covers bytes 344
  // to 347, so the single size check above covers every read.
  const std::uint8_t* h = header;
  // Written to directly from here on, since Append's reportOn test has already been passed.
  std::string& r = reportText;
  using platform::Format;

  r += Format("sizeof_hdr(头尺寸): %d\r\n", I32(h, 0));
  r += "data_type[10](未使用): " + SignedBytesHex(h, 4, 10) + " \r\n";
  r += "db_name[18](未使用): " + SignedBytesHex(h, 14, 18) + " \r\n";
  r += Format("extents(未使用): %d\r\n", I32(h, 32));
  r += Format("session_error(未使用): %d\r\n", I16(h, 36));
  r += "regular(未使用): " + CharText(h[38]) + "\r\n";
  r += Format("dim_info(频率方向编码): %d\r\n", I8(h, 39));
  // The same eight 16-bit values that Dim(i) reads at 40 + 2i.
  r += Format("dim[8](图像的维度信息): %d,%d,%d,%d,%d,%d,%d,%d\r\n", I16(h, 40), I16(h, 42),
              I16(h, 44), I16(h, 46), I16(h, 48), I16(h, 50), I16(h, 52), I16(h, 54));
  r += Format("intent_p1(intent参数): %f \r\n", F32(h, 56));
  r += Format("intent_p2(intent参数): %f \r\n", F32(h, 60));
  r += Format("intent_p3(intent参数): %f \r\n", F32(h, 64));

  const int intentCode = I16(h, 68);
  r += Format("intent_code(整数码): %d \r\n", intentCode);
  if (const CodeRow* row = FindRow(kIntents, intentCode)) {
    r += Format("    作用: %s, 参数描述: %s \r\n", row->name, row->detail);
  } else {
    r += "    作用: 未找到, 参数描述: 空 \r\n";
  }

  const int datatype = I16(h, 70);
  r += Format("datatype(数据类型): %d \r\n", datatype);
  if (const CodeRow* row = FindRow(kDatatypes, datatype)) {
    r += Format("    类型: %s, 每像素bit数: %s \r\n", row->name, row->detail);
  } else {
    r += "    类型: 未找到 \r\n";
  }
  r += Format("bitpix(每像素bit数): %d \r\n", I16(h, 72));

  r += "\r\n-----切片信息----- \r\n";
  r += Format("slice_start(切片开始)：%d \r\n", I16(h, 74));
  r += "pixdim[8](每个体素的维度信息): \r\n";
  r += Format("   %f, %f, %f, %f, \r\n   %f, %f, %f, %f, \r\n", F32(h, 76), F32(h, 80), F32(h, 84),
              F32(h, 88), F32(h, 92), F32(h, 96), F32(h, 100), F32(h, 104));
  // The header stores this offset as a float, so 352.0 is printed as 352. Going through double and
  // back to float loses nothing.
  r += Format("vox_offset(图像数据字节偏移量): %d \r\n",
              TruncateToInt32(static_cast<float>(F32(h, 108))));
  r += Format("scl_slope(斜率): %f \r\n", F32(h, 112));
  r += Format("scl_inter(截距): %f \r\n", F32(h, 116));
  r += Format("slice_end(切片结束): %d \r\n", I16(h, 120));
  r += Format("slice_code(切片编码): %d \r\n", I8(h, 122));

  const int units = I8(h, 123);
  r += Format("xyzt_units(度量单位): %d \r\n", units);
  if (const CodeRow* row = FindRow(kUnits, units)) {
    r += Format("    单位: %s \r\n", row->name);
  } else {
    r += "    单位：未找到 \r\n";
  }

  r += Format("cal_max(最大显示): %f \r\n", F32(h, 124));
  r += Format("cal_min(最小显示): %f \r\n", F32(h, 128));
  r += Format("slice_duration(持续时间): %f \r\n", F32(h, 132));
  r += Format("toffset(时间偏移量): %f \r\n", F32(h, 136));
  r += Format("glmax(未使用): 0x%X \r\n", static_cast<unsigned>(I32(h, 140)));
  r += Format("glmin(未使用): 0x%X \r\n", static_cast<unsigned>(I32(h, 144)));
  r += "descrip[80](描述): " + Text(h, 148, 80) + " \r\n";
  r += "aux_file[24](额外信息): " + Text(h, 228, 24) + " \r\n";

  // These strings are used as formats, so each must keep exactly one %d.
  const char* formNames[2] = {"qform_code(坐标系参数): %d \r\n", "sform_code(坐标系参数): %d \r\n"};
  for (int i = 0; i < 2; ++i) {
    // Gives 252 for qform_code and 254 for sform_code.
    const int code = I16(h, 252 + 2 * i);
    r += Format(formNames[i], code);
    if (const CodeRow* row = FindRow(kCoordinateSystems, code)) {
      r += Format("    名称: %s 描述：%s \r\n", row->name, row->detail);
    } else {
      r += "    名称：未找到 \r\n";
    }
  }

  r += Format("quatern_b: %f \r\n", F32(h, 256));
  r += Format("quatern_c: %f \r\n", F32(h, 260));
  r += Format("quatern_d: %f \r\n", F32(h, 264));
  r += Format("qoffset_x: %f \r\n", F32(h, 268));
  r += Format("qoffset_y: %f \r\n", F32(h, 272));
  r += Format("qoffset_z: %f \r\n", F32(h, 276));
  r +=
      Format("srow_x[4]: %f, %f, %f, %f, \r\n", F32(h, 280), F32(h, 284), F32(h, 288), F32(h, 292));
  r +=
      Format("srow_y[4]: %f, %f, %f, %f, \r\n", F32(h, 296), F32(h, 300), F32(h, 304), F32(h, 308));
  r +=
      Format("srow_z[4]: %f, %f, %f, %f, \r\n", F32(h, 312), F32(h, 316), F32(h, 320), F32(h, 324));
  r += "intent_name[16]: " + Text(h, 328, 16) + " \r\n";

  // Text stops at the zero byte, so the four bytes "n+1\0" compare equal to "n+1". Whatever
  // matches neither form, an empty field included, is reported as ANALYZE; the outcome affects the
  // report only.
  const std::string magic = Text(h, 344, 4);
  r += "magic[4](NIFTI标准): " + magic + " \r\n";
  if (platform::EqualsNoCase(magic, "ni1")) {
    r += "    .hdr/.img文件对的形式 \r\n";
  } else if (platform::EqualsNoCase(magic, "n+1")) {
    r += "    单一的.nii文件的形式 \r\n";
  } else {
    r += "    ANALYZE格式 \r\n";
  }
  return 0;
}

// Walks the extensions from byte 352 until vox_offset is reached. With vox_offset 416 and one
// extension of size 64, off goes from 352 to 416, the loop ends, dataOffset becomes 416 and the
// result is 1. The error returns leave dataOffset untouched.
std::int32_t NiftiReader::ReadExtensions() {
  // A missing image counts as length 0 and so fails the size test below.
  const std::int64_t length = fileImage.data ? fileImage.count : 0;
  if (length < kHeaderSize + 4) {
    Append("此nii文件扩展信息错误 \r\n");
    return -1;
  }
  const std::uint8_t* image = fileImage.data;
  // The four bytes after the header are tested as one integer; all zero means that no extension
  // follows.
  if (I32(image, kHeaderSize) == 0) {
    Append("此文件无扩展 \r\n");
    dataOffset = kHeaderSize + 4;
    return 0;
  }

  Append("\r\n-----分析扩展----\r\n");
  float voxOffsetValue;
  std::memcpy(&voxOffsetValue, image + 108, sizeof voxOffsetValue);
  const std::int64_t voxOffset = TruncateToInt32(voxOffsetValue);

  // 64-bit positions: an extension size near 2^31 must not wrap to a
  // position before the current one.
  std::int64_t off = kHeaderSize + 4;
  std::int32_t count = 0;
  // A vox_offset of 352 or less, including the INT32_MIN given for NaN, skips the loop and leaves
  // dataOffset at 352. An extension may also run past vox_offset: with 400 and a size of 64 the
  // walk ends at 416, and dataOffset takes that value.
  while (off < voxOffset) {
    // Size and code take four bytes each; without this test a cut-off extension header would be
    // read past the image.
    if (length - off < 8) return -2;
    const std::int32_t esize = I32(image, static_cast<int>(off));
    const std::int32_t ecode = I32(image, static_cast<int>(off) + 4);
    // The size counts its own 8-byte header. A zero size would keep off in place and the loop
    // would never end, and anything below 8 would make the payload length esize - 8 negative.
    if (esize < 8) return -2;
    const std::int64_t end = off + esize;
    if (end > length) {
      Append(platform::Format("   %lld - %lld: 扩展的长度小于文件长度 %lld \r\n",
                              static_cast<long long>(off), static_cast<long long>(end),
                              static_cast<long long>(length)));
      return -3;
    }
    if (const CodeRow* row = FindRow(kExtensionCodes, ecode)) {
      Append(platform::Format("   %lld - %lld: %s \r\n", static_cast<long long>(off),
                              static_cast<long long>(end), row->name));
    }
    if (ecode == 4) {
      Append("---- \r\n");
      // The payload is printed only up to the extension's end, never
      // beyond it in search of a terminating zero.
      if (reportOn) {
        // The payload starts after the 8-byte extension header; a size of exactly 8 gives an empty
        // text.
        reportText += Text(image + off + 8, 0, static_cast<std::size_t>(esize - 8)) + " \r\n";
      }
      Append("----");
    }
    off = end;
    ++count;
  }
  // Fits 32 bits, because each step was checked against the length of the image.
  dataOffset = static_cast<std::int32_t>(off);
  return count;
}

// A slice is Dim(1) x Dim(2) voxels. For 256 x 256 voxels of type 4 it is 65536 * 2 = 131072
// bytes, so a cursor of 352 advances to 131424. Calling again yields the next slice, until the
// file has too few bytes left.
std::int32_t NiftiReader::ReadVolumeData(GrowArray<std::uint8_t>& out) {
  if (!header || !fileImage.data) return -1;
  // Widened before multiplying: 32767 * 32767 voxels of 4 bytes would overflow 32 bits.
  const std::int64_t voxels = static_cast<std::int64_t>(Dim(1)) * Dim(2);
  std::int64_t bytesPerVoxel = 1;
  switch (Datatype()) {
    case 4: bytesPerVoxel = 2; break;
    case 128: bytesPerVoxel = 3; break;
    case 2304: bytesPerVoxel = 4; break;
    default: break;
  }
  const std::int64_t sliceSize = voxels * bytesPerVoxel;
  const std::int64_t cursor = readCursor;
  // A slice that ends exactly at the end of the file is accepted. Passing this test also bounds
  // sliceSize by the image's count, so the 32-bit casts below lose nothing.
  if (sliceSize <= 0 || cursor < 0 || cursor + sliceSize > fileImage.count) return -1;
  out.Resize(static_cast<std::int32_t>(sliceSize));
  std::memcpy(out.data, fileImage.data + cursor, static_cast<std::size_t>(sliceSize));
  // Moved only after the copy, so a failed call leaves the cursor where it was.
  readCursor = static_cast<std::int32_t>(cursor + sliceSize);
  return readCursor;
}

// dataOffset and readCursor keep their values, but ReadVolumeData refuses to run until another
// file supplies a header.
void NiftiReader::Free() {
  header = nullptr;
  fileImage.Free();
  // Swapping with an empty string gives up the buffer as well; clear() would usually keep the
  // capacity.
  std::string().swap(reportText);
}

// An index outside 0..7 gives 0 rather than reading a neighbouring field. A non-null header
// implies 348 bytes, so no further length check is needed.
std::int16_t NiftiReader::Dim(int i) const {
  if (!header || i < 0 || i > 7) return 0;
  return I16(header, 40 + 2 * i);
}

// The result 0 does not tell a missing header from a stored code 0.
std::int16_t NiftiReader::Datatype() const {
  if (!header) return 0;
  return I16(header, 70);
}

}  // namespace vx

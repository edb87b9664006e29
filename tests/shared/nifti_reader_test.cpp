/*
 * These tests drive vx::NiftiReader with NIfTI-1 files built byte by byte in memory and written to
 * a temporary directory. Open loads the file into fileImage, points header into it, walks any
 * extensions to set dataOffset and, when reportOn is set, builds a text report. Slices are then
 * read one per call from readCursor, which the caller must first set to dataOffset. Besides
 * well-formed files, the tests feed short, contradictory and overflowing headers, checking return
 * codes, report text and the state left behind.
 */
#include "shared/nifti_reader.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/special_files.h"
#include "tests/support/temp_dir.h"
#include "workstation/messages.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Qt keeps referring to argc and argv for the life of the application object, so they are static
// too. The object is created on the first call and shared by later ones, since a process may hold
// a single one.
QCoreApplication& App() {
  static int argc = 1;
  static char name[] = "shared_nifti_reader_test";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}

// A header image with the usual single-file fields; tests overwrite what
// they need.
struct Image {
  Bytes bytes;

  // The default 352 bytes are the 348-byte header plus the four-byte extension flag, all zero,
  // which means no extensions. A size below 348 gets no fields at all, as Put would otherwise
  // enlarge the image past the requested size.
  explicit Image(std::size_t size = 352) : bytes(size, 0) {
    if (size >= 348) {
      I32(0, 348);
      // The explicit length keeps the terminating zero, which is part of the four-byte magic.
      Text(344, std::string("n+1\0", 4));
      F32(108, 352.0f);
    }
  }
  Image& I32(std::size_t at, std::int32_t v) { return Put(at, &v, 4); }
  Image& I16(std::size_t at, std::int16_t v) { return Put(at, &v, 2); }
  Image& U8(std::size_t at, std::uint8_t v) { return Put(at, &v, 1); }
  Image& F32(std::size_t at, float v) { return Put(at, &v, 4); }
  // Writes just the characters given, with no terminator, so a text can fill its field completely.
  // Shorter texts rely on the zeros already there.
  Image& Text(std::size_t at, const std::string& s) { return Put(at, s.data(), s.size()); }
  Image& Dims(std::int16_t d1, std::int16_t d2, std::int16_t d3) {
    // Element 0 of the dimension array holds the number of dimensions; the sizes follow from
    // offset 42.
    I16(40, 3);
    I16(42, d1);
    I16(44, d2);
    return I16(46, d3);
  }
  Image& Append(const Bytes& more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
    return *this;
  }
  // An extension record: size, code, payload padded to `esize`.
  Image& Extension(std::int32_t esize, std::int32_t ecode, const std::string& payload = "") {
    std::size_t at = bytes.size();
    // The record always gets room for its eight header bytes, even if the stated size is smaller
    // or negative. That lets tests store an impossible esize without the conversion to size_t
    // asking for a huge buffer.
    bytes.resize(at + static_cast<std::size_t>(std::max(esize, 8)), 0);
    I32(at, esize);
    I32(at + 4, ecode);
    // A payload longer than esize - 8 would make Put grow the image beyond the stated size.
    return Text(at + 8, payload);
  }
  Image& Put(std::size_t at, const void* p, std::size_t n) {
    // Grows the image with zeros when a write ends past it, so any field can be set in any order.
    if (bytes.size() < at + n) bytes.resize(at + n, 0);
    // Numbers are copied in the byte order of the machine running the tests.
    std::memcpy(bytes.data() + at, p, n);
    return *this;
  }
};

class NiftiReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.Ok()); }

  // Truncates an existing file, so repeated calls with the default name replace the previous
  // volume. The stream is closed on return, before the reader opens the path.
  std::string Write(const Bytes& bytes, const std::string& name = "volume.nii") {
    std::string path = dir_ / name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  // Opens `bytes` with the report on and returns the report after the
  // "文件长度" line, which is the part the analysis writes.
  std::string Analysis(const Bytes& bytes) {
    // The report stays on after this call; tests that need it off must clear it again.
    reader_.reportOn = 1;
    std::string path = Write(bytes);
    EXPECT_EQ(reader_.Open(path), 0);
    std::string prefix =
        "导入文件 " + path + " \r\n文件长度: " + std::to_string(bytes.size()) + " \r\n";
    EXPECT_EQ(reader_.reportText.substr(0, prefix.size()), prefix);
    // substr throws if it starts past the end, so the start is capped. A report that is too short
    // then fails the check above instead of raising an exception.
    return reader_.reportText.substr(std::min(prefix.size(), reader_.reportText.size()));
  }

  static bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
  }
  static bool Contains(const std::string& s, const std::string& part) {
    return s.find(part) != std::string::npos;
  }

  vx::test::TempDir dir_{"nifti_reader_test_"};
  // Declared after dir_, so the reader is destroyed before the directory its files came from.
  vx::NiftiReader reader_;
};

// Stands in for a window and keeps every message it gets, so tests can count them and check their
// parameters.
class Recorder : public platform::MessageTarget {
 public:
  intptr_t OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override {
    got.push_back({msg, wParam, lParam});
    return 0;
  }
  struct Message {
    uint32_t msg;
    uintptr_t wParam;
    intptr_t lParam;
  };
  std::vector<Message> got;
};

// Fixes the whole report, including order, spacing and line ends, so any change in wording or
// number format shows here.
TEST_F(NiftiReaderTest, FullHeaderReport) {
  Image h(352);
  // Bytes with the high bit set are printed sign-extended: 0x80 appears as FFFFFF80, while 0x7F
  // stays 7F.
  const std::uint8_t dataType[10] = {0x41, 0x80, 0xFF, 0x7F, 0, 0, 0, 0, 0, 0x01};
  // Offsets 14 and 31 are the first and last bytes of the 18-byte db_name, which shows that the
  // dump covers the field exactly.
  h.Put(4, dataType, 10).U8(14, 0x7F).U8(31, 0x90);
  // The byte 0xF0 at offset 39 is read as signed, so the report shows -16.
  h.I32(32, 16384).I16(36, -2).U8(38, 'r').U8(39, 0xF0);
  h.I16(40, 3).I16(42, 4).I16(44, 3).I16(46, 2).I16(48, 1).I16(50, 1).I16(52, 1).I16(54, -1);
  h.F32(56, 1.5f).F32(60, -2.25f).F32(64, 0.0f).I16(68, 3).I16(70, 4).I16(72, 16).I16(74, 0);
  const float pixdim[8] = {1.0f, 0.5f, 0.5f, 2.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  h.Put(76, pixdim, sizeof pixdim);
  // The fractional offset 352.9 is cut to 352, not rounded to 353.
  h.F32(108, 352.9f).F32(112, 1.0f).F32(116, -1024.0f).I16(120, 1).U8(122, 0).U8(123, 2);
  h.F32(124, 100.0f).F32(128, -100.0f).F32(132, 0.25f).F32(136, 0.0f);
  h.I32(140, 0x7FFF0000).I32(144, -1);
  // The description holds GB18030 bytes, while the report must contain the same text as UTF-8.
  h.Text(148, "\xB2\xE2\xCA\xD4 volume").Text(228, "aux").I16(252, 1).I16(254, 9);
  const float quatern[6] = {0.0f, 1.0f, 0.0f, -10.0f, 20.5f, 30.0f};
  h.Put(256, quatern, sizeof quatern);
  const float srow[12] = {1, 0, 0, -10, 0, 1, 0, 20.5f, 0, 0, 2, 30};
  h.Put(280, srow, sizeof srow);
  h.Text(328, "name");
  h.Append(Bytes(24, 7));

  const std::string expected =
      "开始分析... \r\n\r\n"
      "\r\n-----分析文件头-----\r\n"
      "sizeof_hdr(头尺寸): 348\r\n"
      "data_type[10](未使用): 41,FFFFFF80,FFFFFFFF,7F,0,0,0,0,0,1 \r\n"
      "db_name[18](未使用): 7F,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,FFFFFF90 \r\n"
      "extents(未使用): 16384\r\n"
      "session_error(未使用): -2\r\n"
      "regular(未使用): r\r\n"
      "dim_info(频率方向编码): -16\r\n"
      "dim[8](图像的维度信息): 3,4,3,2,1,1,1,-1\r\n"
      "intent_p1(intent参数): 1.500000 \r\n"
      "intent_p2(intent参数): -2.250000 \r\n"
      "intent_p3(intent参数): 0.000000 \r\n"
      "intent_code(整数码): 3 \r\n"
      "    作用: t test, 参数描述: p1 = df \r\n"
      "datatype(数据类型): 4 \r\n"
      "    类型: signed short, 每像素bit数: 16bit \r\n"
      "bitpix(每像素bit数): 16 \r\n"
      "\r\n-----切片信息----- \r\n"
      "slice_start(切片开始)：0 \r\n"
      "pixdim[8](每个体素的维度信息): \r\n"
      "   1.000000, 0.500000, 0.500000, 2.000000, \r\n"
      "   0.000000, 0.000000, 0.000000, 0.000000, \r\n"
      "vox_offset(图像数据字节偏移量): 352 \r\n"
      "scl_slope(斜率): 1.000000 \r\n"
      "scl_inter(截距): -1024.000000 \r\n"
      "slice_end(切片结束): 1 \r\n"
      "slice_code(切片编码): 0 \r\n"
      "xyzt_units(度量单位): 2 \r\n"
      "    单位: Milimeter (mm) \r\n"
      "cal_max(最大显示): 100.000000 \r\n"
      "cal_min(最小显示): -100.000000 \r\n"
      "slice_duration(持续时间): 0.250000 \r\n"
      "toffset(时间偏移量): 0.000000 \r\n"
      "glmax(未使用): 0x7FFF0000 \r\n"
      "glmin(未使用): 0xFFFFFFFF \r\n"
      "descrip[80](描述): 测试 volume \r\n"
      "aux_file[24](额外信息): aux \r\n"
      "qform_code(坐标系参数): 1 \r\n"
      "    名称: scanner_anat 描述：Scanner-based anatomical coordinates. \r\n"
      "sform_code(坐标系参数): 9 \r\n"
      "    名称：未找到 \r\n"
      "quatern_b: 0.000000 \r\n"
      "quatern_c: 1.000000 \r\n"
      "quatern_d: 0.000000 \r\n"
      "qoffset_x: -10.000000 \r\n"
      "qoffset_y: 20.500000 \r\n"
      "qoffset_z: 30.000000 \r\n"
      "srow_x[4]: 1.000000, 0.000000, 0.000000, -10.000000, \r\n"
      "srow_y[4]: 0.000000, 1.000000, 0.000000, 20.500000, \r\n"
      "srow_z[4]: 0.000000, 0.000000, 2.000000, 30.000000, \r\n"
      "intent_name[16]: name \r\n"
      "magic[4](NIFTI标准): n+1 \r\n"
      "    单一的.nii文件的形式 \r\n"
      "此文件无扩展 \r\n"
      "\r\n分析结束";
  EXPECT_EQ(Analysis(h.bytes), expected);
  EXPECT_EQ(reader_.header, reader_.fileImage.data);
  // The image holds header, flag and voxels alike: 352 + 24 = 376 bytes.
  EXPECT_EQ(reader_.fileImage.count, 376);
  EXPECT_EQ(reader_.dataOffset, 352);
  EXPECT_EQ(reader_.Dim(1), 4);
  EXPECT_EQ(reader_.Dim(2), 3);
  EXPECT_EQ(reader_.Dim(3), 2);
  EXPECT_EQ(reader_.Datatype(), 4);
}

TEST_F(NiftiReaderTest, CodeLookupsAndTextFields) {
  struct Case {
    const char* what;
    Image image;
    std::string expected;
  };
  std::vector<Case> cases;
  // Every case changes a few fields of a default image and names the fragment the report must
  // contain; the rest of the report is left to the full header test.
  auto add = [&](const char* what, Image image, std::string expected) {
    cases.push_back({what, std::move(image), expected});
  };
  // The byte is looked up whole: 10 is millimetres (2) plus seconds (8), and the combination has
  // no entry of its own.
  add("units byte mixing space and time", Image().U8(123, 10),
      "xyzt_units(度量单位): 10 \r\n    单位：未找到 \r\n");
  add("time unit alone", Image().U8(123, 24), "    单位: Microseconds (µs) \r\n");
  add("unknown intent", Image().I16(68, 25),
      "intent_code(整数码): 25 \r\n    作用: 未找到, 参数描述: 空 \r\n");
  add("intent 0", Image().I16(68, 0), "    作用: one, 参数描述: no parameters \r\n");
  add("intent 20", Image().I16(68, 20),
      "    作用: Inverse Gaussian, 参数描述: p1 = μ, p2 = λ \r\n");
  add("unknown datatype", Image().I16(70, 3), "datatype(数据类型): 3 \r\n    类型: 未找到 \r\n");
  add("datatype all", Image().I16(70, 255), "    类型: “all”, 每像素bit数: – \r\n");
  add("datatype rgba", Image().I16(70, 2304), "    类型: rgba, 每像素bit数: 32bit \r\n");
  add("sform mni", Image().I16(254, 4),
      "sform_code(坐标系参数): 4 \r\n    名称: mni_152 描述：Coordinates aligned to the MNI space. "
      "\r\n");
  // Three letters replace "n+1" and the old zero stays as fourth byte. Capitals are accepted,
  // whereas a nonzero fourth byte, as in "n+1x" below, makes the magic unknown.
  add("pair form in capitals", Image().Text(344, "NI1"),
      "magic[4](NIFTI标准): NI1 \r\n    .hdr/.img文件对的形式 \r\n");
  add("no magic", Image().Text(344, std::string(4, '\0')),
      "magic[4](NIFTI标准):  \r\n    ANALYZE格式 \r\n");
  add("magic of four letters", Image().Text(344, "n+1x"),
      "magic[4](NIFTI标准): n+1x \r\n    ANALYZE格式 \r\n");
  // The 80 letters reach offset 228 without a zero, directly followed by aux_file. Printing must
  // stop at the field's width, or the 'A' would be added to the description.
  add("descrip filling its field", Image().Text(148, std::string(80, 'd')).U8(228, 'A'),
      ("descrip[80](描述): " + std::string(80, 'd') + " \r\naux_file[24](额外信息): A \r\n"));
  add("intent_name runs into magic", Image().Text(328, std::string(16, 'i')),
      ("intent_name[16]: " + std::string(16, 'i') + " \r\nmagic[4](NIFTI标准): n+1 \r\n"));
  add("GB18030 aux_file", Image().Text(228, "\xD6\xD0\xCE\xC4"),
      "aux_file[24](额外信息): 中文 \r\n");
  add("regular zero", Image().U8(38, 0), "regular(未使用): \r\ndim_info");
  add("negative vox_offset", Image().F32(108, -7.9f), "vox_offset(图像数据字节偏移量): -7 \r\n");
  // Converting NaN or 1e20 to a 32-bit integer is undefined in C++, so the reader has to settle on
  // a fixed value, the smallest integer, instead of leaving it to the processor.
  add("NaN vox_offset", Image().F32(108, std::nanf("")),
      "vox_offset(图像数据字节偏移量): -2147483648 \r\n");
  add("huge vox_offset", Image().F32(108, 1e20f),
      "vox_offset(图像数据字节偏移量): -2147483648 \r\n");
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string report = Analysis(c.image.bytes);
    EXPECT_TRUE(Contains(report, c.expected)) << report;
    // A zero byte in a field, such as the regular character, must not be copied into the report.
    EXPECT_EQ(report.find('\0'), std::string::npos);
  }
}

TEST_F(NiftiReaderTest, ShortFiles) {
  // Empty: nothing to analyse.
  EXPECT_EQ(Analysis({}), "开始分析... \r\n\r\n文件内容为空 \r\n");
  EXPECT_EQ(reader_.header, nullptr);
  // An empty file still opens with 0; it is Analyse that returns -1 when there are no bytes to
  // look at.
  EXPECT_EQ(reader_.Analyse(), -1);

  // Below the header size.
  EXPECT_EQ(Analysis(Bytes(347, 1)),
            "开始分析... \r\n\r\n缺少nifni文件头 \r\n此nii文件扩展信息错误 \r\n\r\n分析结束");
  EXPECT_EQ(reader_.header, nullptr);
  EXPECT_EQ(reader_.dataOffset, 0);
  // Each step has its own refusal when no header was found: -2 from the header dump and -1 from
  // the extension walk.
  EXPECT_EQ(reader_.DumpHeader(), -2);
  EXPECT_EQ(reader_.ReadExtensions(), -1);

  // A header alone cannot hold the extension flag.
  std::string report = Analysis(Image(348).Text(344, std::string("ni1\0", 4)).bytes);
  EXPECT_TRUE(
      EndsWith(report, "    .hdr/.img文件对的形式 \r\n此nii文件扩展信息错误 \r\n\r\n分析结束"))
      << report;
  EXPECT_NE(reader_.header, nullptr);
  // The header itself is usable here, but dataOffset stays 0 because the flag at bytes 348 to 351
  // is absent.
  EXPECT_EQ(reader_.dataOffset, 0);
  EXPECT_EQ(reader_.ReadExtensions(), -1);
}

TEST_F(NiftiReaderTest, ReportOffWritesNothingButAnalyses) {
  reader_.reportText = "earlier";
  Image image;
  // A nonzero byte at 348 announces extensions. The single 16-byte record runs from 352 to 368,
  // which is also the stated voxel offset.
  image.U8(348, 1).F32(108, 368.0f).Extension(16, 4, "<x/>");
  ASSERT_EQ(reader_.Open(Write(image.bytes)), 0);
  // Open clears the earlier text even when it has nothing to write.
  EXPECT_EQ(reader_.reportText, "");
  EXPECT_EQ(reader_.header, reader_.fileImage.data);
  EXPECT_EQ(reader_.dataOffset, 368);
  // With the report off the dump declines with -3, yet header must remain set, because Dim and
  // Datatype depend on it.
  EXPECT_EQ(reader_.DumpHeader(), -3);
  EXPECT_EQ(reader_.header, reader_.fileImage.data);
  // The result is the number of extensions walked, independent of whether they are reported.
  EXPECT_EQ(reader_.ReadExtensions(), 1);
  EXPECT_EQ(reader_.reportText, "");
}

TEST_F(NiftiReaderTest, UnopenableFile) {
  App();
  Recorder window;
  reader_.SetReportWindow(&window, vx::tridex::WM_NIFTI_REPORT_READY);
  struct Case {
    std::string path;
    std::int32_t reportOn;
  };
  // A file too long for the 32-bit image (sparse, so it costs no disk).
  const std::string huge = Write({}, "huge.nii");
  // 2^31 bytes is one more than a signed 32-bit count can hold.
  std::filesystem::resize_file(huge, std::uintmax_t{1} << 31);
  const Case cases[] = {
      {dir_ / "missing.nii", 0}, {dir_ / "missing.nii", 1}, {dir_.Path(), 1}, {huge, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    window.got.clear();
    reader_.reportOn = c.reportOn;
    reader_.reportText = "old text";
    EXPECT_EQ(reader_.Open(c.path), -1);
    // The failure text replaces the old one even with the report off, but the window is told only
    // when it is on.
    EXPECT_EQ(reader_.reportText, c.path + " 打开失败");
    EXPECT_EQ(window.got.size(), c.reportOn ? 1u : 0u);
    // No partial or earlier image may remain after a failed open.
    EXPECT_EQ(reader_.fileImage.count, 0);
  }
}

// Waiting for data from such a path would hang the whole test run, so Open has to refuse it and
// answer exactly as for a missing file.
TEST_F(NiftiReaderTest, WhatIsNotARegularFileIsRefusedWithoutBlocking) {
  const vx::test::SpecialFiles special(dir_.Path());
  ASSERT_TRUE(special.Ok());
  reader_.reportOn = 1;
  for (const std::string& path : special.Paths()) {
    SCOPED_TRACE(path);
    EXPECT_EQ(reader_.Open(path), -1);
    EXPECT_EQ(reader_.reportText, path + " 打开失败");
    EXPECT_EQ(reader_.fileImage.count, 0);
  }
}

TEST_F(NiftiReaderTest, ReportWindowIsToldAfterEachOpen) {
  App();
  Recorder window;
  std::string path = Write(Image().bytes);
  reader_.reportOn = 1;
  ASSERT_EQ(reader_.Open(path), 0);  // no window: nothing to tell
  reader_.SetReportWindow(&window, vx::tridex::WM_NIFTI_REPORT_READY);
  EXPECT_EQ(reader_.ReportWindow(), &window);
  ASSERT_EQ(reader_.Open(path), 0);
  ASSERT_EQ(window.got.size(), 1u);
  EXPECT_EQ(window.got[0].msg, vx::tridex::WM_NIFTI_REPORT_READY);
  EXPECT_EQ(window.got[0].wParam, 0u);
  // Both parameters are zero: the message just announces the report, and the receiver fetches the
  // text from the reader.
  EXPECT_EQ(window.got[0].lParam, 0);
  reader_.reportOn = 0;
  ASSERT_EQ(reader_.Open(path), 0);
  // The count stays at 1 from here on, since switching the report off and removing the window each
  // silence the message.
  EXPECT_EQ(window.got.size(), 1u);
  reader_.SetReportWindow(nullptr, vx::tridex::WM_NIFTI_REPORT_READY);
  reader_.reportOn = 1;
  ASSERT_EQ(reader_.Open(path), 0);
  EXPECT_EQ(window.got.size(), 1u);
}

TEST_F(NiftiReaderTest, ExtensionsAreWalkedUpToVoxOffset) {
  Image image;
  image.U8(348, 1).F32(108, 420.0f);
  // The records end at 368, 384, 416, 432 and 448.
  image.Extension(16, 0)
      .Extension(16, 2)
      .Extension(32, 4, "<a>b</a>")
      .Extension(16, 6)
      .Extension(16, 4, "late");
  std::string report = Analysis(image.bytes);
  const std::string walk =
      "\r\n-----分析扩展----\r\n"
      "   352 - 368: 未知扩展，直接忽略 \r\n"
      "   368 - 384: DICOM扩展 \r\n"
      "   384 - 416: xml extensions used by the AFNI software package. \r\n"
      "---- \r\n"
      "<a>b</a> \r\n"
      "----"
      "\r\n分析结束";
  EXPECT_TRUE(EndsWith(report, walk)) << report;
  // Code 6 prints nothing; the walk stops at the first boundary not below
  // vox_offset (420), before the last extension.
  EXPECT_EQ(reader_.dataOffset, 432);
  // Calling it again starts over from 352 instead of continuing, so it gives the same count.
  EXPECT_EQ(reader_.ReadExtensions(), 4);

  // vox_offset on a boundary.
  image.F32(108, 368.0f);
  Analysis(image.bytes);
  EXPECT_EQ(reader_.dataOffset, 368);
  EXPECT_EQ(reader_.ReadExtensions(), 1);
}

TEST_F(NiftiReaderTest, AfniPayloadIsPrintedWithinItsExtension) {
  // An 8-byte text that fills its payload, with no zero after it: the
  // file ends right there.
  Image image;
  // The payload is limited to esize - 8 = 8 bytes, from 360 to 368. Treating it as a
  // zero-terminated string would read beyond the image.
  image.U8(348, 1).F32(108, 368.0f).Extension(16, 4, "12345678");
  ASSERT_EQ(image.bytes.size(), 368u);
  std::string report = Analysis(image.bytes);
  EXPECT_TRUE(EndsWith(report, "---- \r\n12345678 \r\n----\r\n分析结束")) << report;

  // A zero inside the payload ends the text.
  Image zero;
  zero.U8(348, 1).F32(108, 368.0f).Extension(16, 4, std::string("ab\0cdefg", 8));
  report = Analysis(zero.bytes);
  EXPECT_TRUE(EndsWith(report, "---- \r\nab \r\n----\r\n分析结束")) << report;
}

// Result -2 means a record whose size is below 8 or whose eight-byte header does not fit in the
// file; -3 means its stated end lies past the file. Either way dataOffset is 0. Otherwise the
// result is the number of records walked.
TEST_F(NiftiReaderTest, HostileExtensionHeaders) {
  const std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  struct Case {
    const char* what;
    Image image;
    std::int32_t result;
    std::int32_t dataOffset;
    const char* reportTail;  // what the walk writes after its title
  };
  auto flagged = [](float voxOffset) { return Image().U8(348, 1).F32(108, voxOffset); };
  std::vector<Case> cases;
  cases.push_back({"size below 8", flagged(400).Extension(4, 4).Append(Bytes(40)), -2, 0, ""});
  cases.push_back({"size zero", flagged(400).Extension(0, 0).Append(Bytes(40)), -2, 0, ""});
  cases.push_back({"negative size", flagged(400).Extension(-16, 4).Append(Bytes(40)), -2, 0, ""});
  cases.push_back(
      {"most negative size",
       flagged(400).Extension(std::numeric_limits<std::int32_t>::min(), 4).Append(Bytes(40)), -2, 0,
       ""});
  cases.push_back({"header cut off", flagged(400).Append(Bytes(7)), -2, 0, ""});
  // Records before the bad one have already been reported, so their lines remain although the walk
  // as a whole fails.
  cases.push_back({"second header cut off", flagged(400).Extension(16, 0).Append(Bytes(4)), -2, 0,
                   "   352 - 368: 未知扩展，直接忽略 \r\n"});
  cases.push_back({"no room at all", flagged(400), -2, 0, ""});
  // Stated length 4 bytes longer than what the file holds.
  Image past = flagged(400).Extension(32, 4, "text");
  // The record claims 352 to 384, but the file now ends at 380.
  past.bytes.resize(past.bytes.size() - 4);
  cases.push_back(
      {"runs 4 bytes past the end", past, -3, 0, "   352 - 384: 扩展的长度小于文件长度 380 \r\n"});
  // The end is 368 + 2147483647 = 2147484015, which no longer fits in 32 bits. The sum must be
  // formed in a wider type, or it would wrap to a negative number and pass the length check.
  cases.push_back({"size near 2^31",
                   flagged(1e9f).Extension(16, 0).I32(368, kMax).I32(372, 4).Append(Bytes(8)), -3,
                   0,
                   "   352 - 368: 未知扩展，直接忽略 \r\n   368 - 2147484015: "
                   "扩展的长度小于文件长度 384 \r\n"});
  // The walk accepts a size of 12 as it stands: 352 + 12 = 364 is past 360, so it stops there
  // without rounding up.
  cases.push_back({"size not a multiple of 16", flagged(360).Extension(12, 2).Append(Bytes(4)), 1,
                   364, "   352 - 364: DICOM扩展 \r\n"});
  // The start, 352, is not below such an offset, so no record is visited. The voxels are then
  // taken to begin at 352 rather than inside the header.
  cases.push_back({"vox_offset inside the header", flagged(100).Extension(16, 0), 0, 352, ""});
  cases.push_back({"negative vox_offset", flagged(-400).Extension(16, 0), 0, 352, ""});
  cases.push_back({"NaN vox_offset", flagged(std::nanf("")).Extension(16, 0), 0, 352, ""});
  cases.push_back({"infinite vox_offset", flagged(INFINITY).Extension(16, 0), 0, 352, ""});
  // The file ends at 384, still below the stated offset, so the walk looks for a third record
  // header and fails.
  cases.push_back({"vox_offset beyond the file", flagged(1e9f).Extension(16, 0).Extension(16, 2),
                   -2, 0, "   352 - 368: 未知扩展，直接忽略 \r\n   368 - 384: DICOM扩展 \r\n"});

  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string report = Analysis(c.image.bytes);
    EXPECT_EQ(reader_.dataOffset, c.dataOffset);
    EXPECT_TRUE(
        EndsWith(report, "\r\n-----分析扩展----\r\n" + std::string(c.reportTail) + "\r\n分析结束"))
        << report;
    reader_.reportOn = 0;
    // Repeats the walk with the report off, since the return code must not depend on it.
    EXPECT_EQ(reader_.ReadExtensions(), c.result);
  }
}

TEST_F(NiftiReaderTest, SlicesBytesPerVoxel) {
  struct Case {
    std::int16_t datatype;
    std::int32_t bytesPerVoxel;
  };
  const Case cases[] = {{4, 2}, {128, 3}, {2304, 4}, {2, 1}, {512, 1}, {16, 1}, {0, 1}, {-4, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.datatype);
    // One slice is width times height times bytes per voxel. For datatype 4 that is 3 * 2 * 2 = 12
    // bytes.
    const std::int32_t slice = 3 * 2 * c.bytesPerVoxel;
    Image image;
    image.Dims(3, 2, 2).I16(70, c.datatype);
    Bytes voxels(static_cast<std::size_t>(2 * slice) + 1);  // one spare byte
    // At most 49 bytes are written, so the values never repeat and a slice read from the wrong
    // place is noticed.
    for (std::size_t i = 0; i < voxels.size(); ++i) voxels[i] = static_cast<std::uint8_t>(i + 1);
    image.Append(voxels);
    ASSERT_EQ(reader_.Open(Write(image.bytes)), 0);
    // Moving the cursor to the voxels is left to the caller.
    reader_.readCursor = reader_.dataOffset;

    vx::GrowArray<std::uint8_t> out;
    // The return value is the new cursor. With 12-byte slices two calls give 364 and 376.
    EXPECT_EQ(reader_.ReadVolumeData(out), 352 + slice);
    ASSERT_EQ(out.count, slice);
    EXPECT_EQ(Bytes(out.begin(), out.end()), Bytes(voxels.begin(), voxels.begin() + slice));
    // The second slice replaces the first in out; it is not appended.
    EXPECT_EQ(reader_.ReadVolumeData(out), 352 + 2 * slice);
    EXPECT_EQ(Bytes(out.begin(), out.end()),
              Bytes(voxels.begin() + slice, voxels.begin() + 2 * slice));
    // Only the spare byte is left: nothing is copied and the cursor stays.
    EXPECT_EQ(reader_.ReadVolumeData(out), -1);
    EXPECT_EQ(reader_.readCursor, 352 + 2 * slice);
    EXPECT_EQ(out.count, slice);
    EXPECT_EQ(Bytes(out.begin(), out.end()),
              Bytes(voxels.begin() + slice, voxels.begin() + 2 * slice));
  }
}

// A refused read must leave both the cursor and the output array exactly as they were.
TEST_F(NiftiReaderTest, SlicesThatCannotBeRead) {
  struct Case {
    const char* what;
    std::int16_t d1, d2, datatype;
    std::int32_t cursor;
  };
  // The file is 352 + 64 = 416 bytes long. The largest dims with 4 bytes a voxel need 4294705156
  // bytes, which would wrap to -262140 in 32 bits; with 1 byte they need 1073676289, which fits
  // the type but not the file.
  const Case cases[] = {
      {"zero width", 0, 4, 2, 352},
      {"negative height", 4, -4, 2, 352},
      {"largest dims, 4 bytes a voxel", 32767, 32767, 2304, 352},
      {"largest dims, 1 byte a voxel", 32767, 32767, 2, 352},
      {"negative cursor", 2, 2, 2, -4},
      {"cursor past the end", 2, 2, 2, 1000},
      {"cursor near 2^31", 2, 2, 2, std::numeric_limits<std::int32_t>::max()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Image image;
    image.Dims(c.d1, c.d2, 1).I16(70, c.datatype).Append(Bytes(64, 9));
    ASSERT_EQ(reader_.Open(Write(image.bytes)), 0);
    reader_.readCursor = c.cursor;
    vx::GrowArray<std::uint8_t> out;
    // A marker value, so that clearing or resizing the array on failure would be seen.
    out.Append(42);
    EXPECT_EQ(reader_.ReadVolumeData(out), -1);
    EXPECT_EQ(reader_.readCursor, c.cursor);
    ASSERT_EQ(out.count, 1);
    EXPECT_EQ(out[0], 42);
  }
}

TEST_F(NiftiReaderTest, NoHeaderNoSlices) {
  // 300 bytes is less than a header, yet the open succeeds. The accessors below must then answer 0
  // rather than read through a null header.
  ASSERT_EQ(reader_.Open(Write(Bytes(300, 1))), 0);
  reader_.readCursor = 0;
  vx::GrowArray<std::uint8_t> out;
  EXPECT_EQ(reader_.ReadVolumeData(out), -1);
  EXPECT_EQ(reader_.Dim(1), 0);
  EXPECT_EQ(reader_.Datatype(), 0);
}

TEST_F(NiftiReaderTest, ReopeningForgetsTheEarlierFile) {
  Image first;
  first.U8(348, 1).F32(108, 368.0f).Extension(16, 0).Dims(2, 2, 1).Append(Bytes(4, 5));
  ASSERT_EQ(reader_.Open(Write(first.bytes, "a.nii")), 0);
  EXPECT_EQ(reader_.dataOffset, 368);

  // Extensions that run past the end leave no data offset behind.
  Image broken;
  broken.U8(348, 1).F32(108, 368.0f).Extension(64, 0);
  // The record claims to end at 352 + 64 = 416, but the file is cut at 380.
  broken.bytes.resize(380);
  ASSERT_EQ(reader_.Open(Write(broken.bytes, "b.nii")), 0);
  // Keeping the 368 of the first file would make a caller read voxels from a meaningless position.
  EXPECT_EQ(reader_.dataOffset, 0);

  ASSERT_EQ(reader_.Open(Write(Bytes(10, 1), "c.nii")), 0);
  // Header points into the file image, so a pointer kept from an earlier file would refer to
  // replaced data.
  EXPECT_EQ(reader_.header, nullptr);
  EXPECT_EQ(reader_.fileImage.count, 10);
}

TEST_F(NiftiReaderTest, FreeReleasesEverything) {
  reader_.reportOn = 1;
  Image image;
  image.Dims(2, 2, 1).Append(Bytes(8, 3));
  ASSERT_EQ(reader_.Open(Write(image.bytes)), 0);
  ASSERT_NE(reader_.header, nullptr);
  reader_.Free();
  EXPECT_EQ(reader_.fileImage.data, nullptr);
  EXPECT_EQ(reader_.fileImage.count, 0);
  // Cleared together with the image, because it would otherwise point into released memory.
  EXPECT_EQ(reader_.header, nullptr);
  EXPECT_EQ(reader_.reportText, "");
  reader_.readCursor = 352;
  vx::GrowArray<std::uint8_t> out;
  // A plausible cursor is not enough: without an image the read has to be refused.
  EXPECT_EQ(reader_.ReadVolumeData(out), -1);
  EXPECT_EQ(reader_.Analyse(), -1);
  // The reader can be used again.
  ASSERT_EQ(reader_.Open(Write(image.bytes)), 0);
  reader_.readCursor = reader_.dataOffset;
  // One slice of 2 * 2 one-byte voxels moves the cursor from 352 to 356.
  EXPECT_EQ(reader_.ReadVolumeData(out), 356);
}

}  // namespace

// Loading one DICOM file into the image record: the attributes it reads, the first frame's
// pixels by Pixel Representation and Planar Configuration, the files it refuses, the load
// callbacks; and the pixel buffer, the raw image base and the element relay.
#include "viewer/image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcpixel.h"
#include "dcmtk/dcmdata/dcpixseq.h"
#include "platform/messages.h"
#include "tests/support/dcmtk_reference.h"
#include "tests/support/leaks_ignored.h"
#include "tests/support/qt_app.h"
#include "tests/support/special_files.h"
#include "tests/support/temp_dir.h"
#include "tests/viewer/fixtures.h"
#include "viewer/image_data.h"
#include "viewer/messages.h"

namespace vx::lite {
namespace {

class ImageTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.Ok()); }
  std::string Path(const std::string& name) const { return dir_ / name; }

  // A 4 x 4 signed 16-bit image with the given further texts.
  std::string Write(const std::string& name, std::map<DcmTagKey, std::string> texts = {},
                    E_TransferSyntax syntax = EXS_LittleEndianExplicit) {
    test::TestImage fixture;
    fixture.pixels = test::Words(std::vector<int>(16, 100));
    fixture.texts = std::move(texts);
    const std::string path = Path(name);
    EXPECT_TRUE(test::WriteDicom(path, fixture, syntax));
    return path;
  }

  static ImageRecord LoadRecord(const std::string& path, std::int32_t expected = kLoadOk) {
    vxImageDcm image;
    EXPECT_EQ(image.Load(path), expected) << path;
    return *image.GetImageRecord();
  }

  vx::test::TempDir dir_{"vx_lite_image_"};
};

TEST_F(ImageTest, AttributesAndTheirDefaults) {
  struct Case {
    const char* name;
    std::map<DcmTagKey, std::string> texts;
    std::int32_t intercept, width, center;
    float slope, spacing;
  };
  const Case cases[] = {
      {"nothing given", {}, 0, 256, 128, 1.0f, 1.0f},
      {"only the width keeps both defaults", {{DCM_WindowWidth, "400"}}, 0, 256, 128, 1, 1},
      {"only the centre keeps both defaults", {{DCM_WindowCenter, "40"}}, 0, 256, 128, 1, 1},
      {"first of several values, integer part",
       {{DCM_WindowWidth, "400\\1500"}, {DCM_WindowCenter, "40.5\\300"}},
       0,
       400,
       40,
       1,
       1},
      {"intercept's integer part", {{DCM_RescaleIntercept, "-1024.5"}}, -1024, 256, 128, 1, 1},
      {"slope", {{DCM_RescaleSlope, "2.5"}}, 0, 256, 128, 2.5f, 1},
      {"spacing 0\\0 gives 1", {{DCM_PixelSpacing, "0\\0"}}, 0, 256, 128, 1, 1},
      {"row spacing", {{DCM_PixelSpacing, "0.5\\0.7"}}, 0, 256, 128, 1, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ImageRecord r = LoadRecord(Write("a.dcm", c.texts));
    EXPECT_EQ(r.intercept, c.intercept);
    EXPECT_FLOAT_EQ(r.slope, c.slope);
    EXPECT_EQ(r.windowWidth, c.width);
    EXPECT_EQ(r.windowCenter, c.center);
    EXPECT_FLOAT_EQ(r.pixelSpacing, c.spacing);
    EXPECT_EQ(r.columns, 4);
    EXPECT_EQ(r.rows, 4);
    EXPECT_EQ(r.samplesPerPixel, 1);
    EXPECT_EQ(r.count, 1);
    EXPECT_EQ(r.frameCount, 1);
    EXPECT_EQ(r.minValue, 0);
    EXPECT_EQ(r.maxValue, 0);
    EXPECT_TRUE(r.hasPixels);
    EXPECT_EQ(r.PixelBufferSize(), 32u);
  }
}

// Signed only when Pixel Representation says so; 8-bit data keeps one byte a value.
TEST_F(ImageTest, ValuesFollowPixelRepresentationAndBitsAllocated) {
  struct Case {
    const char* name;
    int bits, representation;
    std::vector<std::uint8_t> pixels;
    ValueKind kind;
    std::int32_t first, last;
  };
  const Case cases[] = {
      {"unsigned 16-bit above 32767", 16, 0, test::Words({40000, 1, 2, 65535}), kValueU16, 40000,
       65535},
      {"signed 16-bit", 16, 1, test::Words({-1000, 1, 2, 32767}), kValueS16, -1000, 32767},
      {"unsigned 8-bit", 8, 0, {200, 1, 2, 255}, kValueU8, 200, 255},
      {"signed 8-bit", 8, 1, {0x80, 1, 2, 0x7F}, kValueS8, -128, 127},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TestImage fixture;
    fixture.rows = 2;
    fixture.columns = 2;
    fixture.bitsAllocated = c.bits;
    fixture.pixelRepresentation = c.representation;
    fixture.pixels = c.pixels;
    ASSERT_TRUE(test::WriteDicom(Path("v.dcm"), fixture));
    const ImageRecord r = LoadRecord(Path("v.dcm"));
    ASSERT_TRUE(r.hasPixels);
    EXPECT_EQ(r.valueKind, c.kind);
    EXPECT_EQ(r.ValueAt(0, 0), c.first);
    EXPECT_EQ(r.ValueAt(1, 1), c.last);
    EXPECT_EQ(r.frame, c.pixels);
    EXPECT_EQ(r.pixels.size(), r.PixelBufferSize());
  }
}

// Only the Bits Stored bits ending at High Bit are the value, sign-extended when signed; bits
// above (an overlay, a sign left out) and below are no part of it. The expected values come from
// the standard's formula (StoredValue), every frame the batch decoder copies alike.
TEST_F(ImageTest, ValuesAreTheStoredBitsEndingAtHighBit) {
  for (const vx::test::StoredBitsCase& c : vx::test::kStoredBitsCases) {
    SCOPED_TRACE(c.name);
    test::TestImage fixture;
    fixture.rows = 2;
    fixture.columns = 2;
    fixture.frames = 2;
    fixture.bitsAllocated = c.bitsAllocated;
    fixture.bitsStored = c.bitsStored;
    fixture.pixelRepresentation = c.representation;
    fixture.texts[DCM_HighBit] = std::to_string(c.highBit);
    const std::vector<int> raw(8, static_cast<int>(c.raw));
    if (c.bitsAllocated == 16) {
      fixture.pixels = test::Words(raw);
    } else {
      fixture.pixels.assign(raw.begin(), raw.end());
    }
    ASSERT_TRUE(test::WriteDicom(Path("bits.dcm"), fixture));
    const int expected =
        vx::test::StoredValue(c.raw, c.bitsStored, c.highBit, c.representation != 0);
    auto image = NewDicomImage(nullptr, false);
    ASSERT_EQ(image->Load(Path("bits.dcm")), kLoadOk);
    const ImageRecord& r = *image->GetImageRecord();
    ASSERT_TRUE(r.hasPixels) << image->LastError();
    EXPECT_EQ(r.ValueAt(0, 0), expected);
    EXPECT_EQ(r.ValueAt(1, 1), expected);
    // The second frame, as the batch decoder copies it, holds the same values.
    std::vector<std::uint8_t> second;
    ASSERT_TRUE(image->CopyDecodedFrame(1, second));
    EXPECT_EQ(second, r.frame);
  }
}

// The copy never reads past the element's own value: 8-bit pixels are not taken as 16-bit
// words, and a value shorter than the frame leaves the frame incomplete with zeros.
TEST_F(ImageTest, CopiesNeverReachPastThePixelDataValue) {
  test::TestImage fixture;
  fixture.rows = 3;
  fixture.columns = 3;
  fixture.bitsAllocated = 8;
  fixture.pixelRepresentation = 0;
  fixture.pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0};  // nine values and the padding byte
  ASSERT_TRUE(test::WriteDicom(Path("odd.dcm"), fixture));
  ImageRecord r = LoadRecord(Path("odd.dcm"));
  ASSERT_TRUE(r.hasPixels);
  EXPECT_TRUE(r.frameComplete);
  EXPECT_EQ(r.frame, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));

  fixture.rows = 4;
  fixture.columns = 4;
  fixture.bitsAllocated = 16;
  fixture.pixels = test::Words({7, 7, 7, 7});  // a quarter of the frame
  ASSERT_TRUE(test::WriteDicom(Path("short.dcm"), fixture));
  r = LoadRecord(Path("short.dcm"));
  ASSERT_TRUE(r.hasPixels);
  EXPECT_FALSE(r.frameComplete);
  ASSERT_EQ(r.frame.size(), 32u);
  EXPECT_EQ(r.ValueAt(3, 0), 7);
  EXPECT_EQ(r.ValueAt(0, 1), 0);
  EXPECT_EQ(r.ValueAt(3, 3), 0);
}

TEST_F(ImageTest, MultiFrameFilesYieldTheirFirstFrame) {
  test::TestImage fixture;
  fixture.rows = fixture.columns = 2;
  fixture.frames = 3;
  fixture.pixels = test::Words({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  ASSERT_TRUE(test::WriteDicom(Path("multi.dcm"), fixture));
  const ImageRecord r = LoadRecord(Path("multi.dcm"));
  EXPECT_EQ(r.frame, test::Words({1, 2, 3, 4}));
  EXPECT_EQ(r.ValueAt(1, 1), 4);
}

TEST_F(ImageTest, RgbSamplesBecomeOneWordEach) {
  test::TestImage fixture;
  fixture.rows = 1;
  fixture.columns = 2;
  fixture.samples = 3;
  fixture.bitsAllocated = 8;
  fixture.pixelRepresentation = 0;
  fixture.photometric = "RGB";
  fixture.pixels = {0x12, 0x34, 0x56, 0xAB, 0xCD, 0xEF};
  ASSERT_TRUE(test::WriteDicom(Path("rgb.dcm"), fixture));
  ImageRecord r = LoadRecord(Path("rgb.dcm"));
  ASSERT_TRUE(r.hasPixels);
  EXPECT_EQ(r.valueKind, kValueRgb32);
  std::uint32_t words[2];
  ASSERT_EQ(r.pixels.size(), sizeof words);
  std::memcpy(words, r.pixels.data(), sizeof words);
  EXPECT_EQ(words[0], 0x00123456u);
  EXPECT_EQ(words[1], 0x00ABCDEFu);

  fixture.planarConfiguration = 1;
  fixture.pixels = {0x12, 0xAB, 0x34, 0xCD, 0x56, 0xEF};
  ASSERT_TRUE(test::WriteDicom(Path("rgb_planes.dcm"), fixture));
  r = LoadRecord(Path("rgb_planes.dcm"));
  std::memcpy(words, r.pixels.data(), sizeof words);
  EXPECT_EQ(words[0], 0x00123456u);
  EXPECT_EQ(words[1], 0x00ABCDEFu);
}

TEST_F(ImageTest, UncompressedSyntaxesAndFilesWithoutMetaHeader) {
  for (const E_TransferSyntax syntax :
       {EXS_LittleEndianImplicit, EXS_LittleEndianExplicit, EXS_BigEndianExplicit}) {
    SCOPED_TRACE(DcmXfer(syntax).getXferName());
    test::TestImage fixture;
    fixture.rows = fixture.columns = 2;
    fixture.pixels = test::Words({-5, 300, 0x1234, -32768});
    ASSERT_TRUE(test::WriteDicom(Path("x.dcm"), fixture, syntax));
    EXPECT_EQ(LoadRecord(Path("x.dcm")).frame, fixture.pixels);
  }
  // A bare data set (no preamble, no meta header) is read too.
  ASSERT_EQ(test::Run({"dcmconv", "-F", "+ti", Path("x.dcm"), Path("bare.dcm")}), 0);
  ASSERT_NE(test::ReadBytes(Path("bare.dcm")).size(), test::ReadBytes(Path("x.dcm")).size());
  EXPECT_EQ(LoadRecord(Path("bare.dcm")).frame, test::Words({-5, 300, 0x1234, -32768}));
}

TEST_F(ImageTest, FilesThatCannotBeReadAnswerTwo) {
  test::WriteBytes(Path("text.dcm"), std::vector<std::uint8_t>(300, 'x'));
  test::WriteBytes(Path("empty.dcm"), {});
  std::vector<std::uint8_t> cut = test::ReadBytes(Write("whole.dcm"));
  cut.resize(cut.size() / 2);
  test::WriteBytes(Path("cut.dcm"), cut);
  for (const std::string& path :
       {Path("missing.dcm"), Path("text.dcm"), Path("empty.dcm"), Path("cut.dcm"), std::string()}) {
    SCOPED_TRACE(path);
    const ImageRecord r = LoadRecord(path, kLoadUnreadable);
    EXPECT_FALSE(r.hasPixels);
    EXPECT_EQ(r.columns, 0);
    EXPECT_EQ(r.windowWidth, 256);
  }
  // Pipes, sockets, devices and folders are refused at once, never waited on.
  vx::test::SpecialFiles special(dir_.Path());
  ASSERT_TRUE(special.Ok());
  for (const std::string& path : special.Paths()) LoadRecord(path, kLoadUnreadable);
}

// A length field claiming a gigabyte that the file does not have: DCMTK allocated the whole
// value before reading it when it read from memory. Values longer than 4 KiB now stay in the
// file until every length is checked against the file's size; the file is refused. (The fuzz
// seed claimed_length_beyond_file, 3.7 GB in an implicit data set, ran out of memory before.)
TEST_F(ImageTest, ElementLongerThanTheFileIsRefusedBeforeLoading) {
  Write("base.dcm", {}, EXS_LittleEndianImplicit);
  ASSERT_EQ(test::Run({"dcmconv", "-F", "+ti", Path("base.dcm"), Path("bare.dcm")}), 0);
  std::vector<std::uint8_t> bytes = test::ReadBytes(Path("bare.dcm"));
  // Implicit VR: (0009,1010), a 32-bit length of 0x49000000, eight bytes of value.
  const std::uint8_t element[] = {0x09, 0x00, 0x10, 0x10, 0x00, 0x00, 0x00, 0x49};
  bytes.insert(bytes.end(), std::begin(element), std::end(element));
  bytes.insert(bytes.end(), 8, 0x55);
  for (const bool fromMemory : {false, true}) {
    SCOPED_TRACE(fromMemory ? "memory" : "file");
    vxImageDcm image;
    if (fromMemory) {
      EXPECT_EQ(image.LoadFromMemory(bytes.data(), bytes.size()), kLoadUnreadable);
    } else {
      test::WriteBytes(Path("long.dcm"), bytes);
      EXPECT_EQ(image.Load(Path("long.dcm")), kLoadUnreadable);
    }
    EXPECT_EQ(image.GetDataset(), nullptr);
    EXPECT_FALSE(image.GetImageRecord()->hasPixels);
  }
  // The same data set without it loads, from memory as from the file.
  bytes.resize(bytes.size() - sizeof element - 8);
  vxImageDcm image;
  EXPECT_EQ(image.LoadFromMemory(bytes.data(), bytes.size()), kLoadOk);
  EXPECT_TRUE(image.GetImageRecord()->hasPixels);
}

// DCMTK throws std::out_of_range reading a directory record whose record type runs past its
// item; the load answers like any file it cannot read, and the next file loads as ever.
TEST_F(ImageTest, FilesDcmtkThrowsOnAnswerTwo) {
  const std::vector<std::uint8_t> bytes = test::DicomDirWithRunawayRecordType();
  ASSERT_TRUE(test::WriteBytes(Path("DICOMDIR.dcm"), bytes));
  for (const bool fromMemory : {false, true}) {
    SCOPED_TRACE(fromMemory ? "memory" : "file");
    vxImageDcm image;
    {
      // DCMTK loses the record it threw on (see LeaksIgnored).
      const vx::test::LeaksIgnored dcmtkLosesTheRecord;
      EXPECT_EQ(fromMemory ? image.LoadFromMemory(bytes.data(), bytes.size())
                           : image.Load(Path("DICOMDIR.dcm")),
                kLoadUnreadable);
    }
    EXPECT_EQ(image.GetDataset(), nullptr);
    EXPECT_FALSE(image.GetImageRecord()->hasPixels);
    EXPECT_FALSE(image.LastError().empty());
    EXPECT_EQ(image.Load(Write("after.dcm")), kLoadOk);
    EXPECT_TRUE(image.GetImageRecord()->hasPixels);
  }
}

TEST_F(ImageTest, FileWithoutPixelDataLoadsItsAttributesOnly) {
  test::TestImage fixture;
  fixture.texts = {{DCM_WindowWidth, "80"}, {DCM_WindowCenter, "40"}};
  ASSERT_TRUE(test::WriteDicom(Path("nopix.dcm"), fixture));
  vxImageDcm image;
  ASSERT_EQ(image.Load(Path("nopix.dcm")), kLoadOk);
  const ImageRecord& r = *image.GetImageRecord();
  EXPECT_FALSE(r.hasPixels);
  EXPECT_EQ(r.windowWidth, 80);
  EXPECT_EQ(image.LastError(), "no pixel data");
}

// The callback runs once, before the pixel data is decoded: it sees the file as stored.
TEST_F(ImageTest, LoadCallbackSeesTheDataSetAsStored) {
  ASSERT_TRUE(test::MakeDemoStudy(Path("demo"), 16, 2));
  ASSERT_TRUE(
      test::Compress(test::Codec::kJpegLossless, Path("demo/CT/IM0001.dcm"), Path("j.dcm")));
  struct Seen {
    int calls = 0;
    bool encapsulated = false;
  } seen;
  vxImageDcm image;
  image.SetLoadCallback(&seen, [](void* user, DcmDataset* d) {
    auto* s = static_cast<Seen*>(user);
    ++s->calls;
    DcmElement* e = nullptr;
    d->findAndGetElement(DCM_PixelData, e);
    DcmPixelSequence* sequence = nullptr;
    s->encapsulated =
        e != nullptr && static_cast<DcmPixelData*>(e)
                            ->getEncapsulatedRepresentation(EXS_JPEGProcess14SV1, nullptr, sequence)
                            .good();
    return 0;
  });
  ASSERT_EQ(image.Load(Path("j.dcm")), kLoadOk);
  EXPECT_EQ(seen.calls, 1);
  EXPECT_TRUE(seen.encapsulated);
  EXPECT_TRUE(image.GetImageRecord()->hasPixels);

  // A failed load does not call it.
  vxImageDcm other;
  other.SetLoadCallback(&seen, [](void* user, DcmDataset*) {
    ++static_cast<Seen*>(user)->calls;
    return 0;
  });
  EXPECT_EQ(other.Load(Path("nothing.dcm")), kLoadUnreadable);
  EXPECT_EQ(seen.calls, 1);
}

struct Recorder : platform::MessageTarget {
  struct Got {
    std::uintptr_t w;
    std::string text;
  };
  std::vector<Got> got;
  intptr_t OnMessage(std::uint32_t msg, std::uintptr_t w, std::intptr_t l) override {
    if (msg == WM_TAG_VALUE)
      got.push_back({w, l != 0 ? *reinterpret_cast<const std::string*>(l) : std::string()});
    return 0;
  }
};

TEST_F(ImageTest, ManagerRelaysRequestedElementsByMessage) {
  vx::test::App();
  const std::string path =
      Write("named.dcm", {{DCM_PatientName, "王^小明"}, {DCM_SpecificCharacterSet, "ISO_IR 192"}});
  Recorder window;
  vxImageManager manager;
  manager.RequestPatientName();
  manager.RequestPatientName();
  manager.RequestTag(0x00100020);  // Patient ID, absent: not relayed
  manager.RequestTag(0x00080060);
  EXPECT_EQ(manager.Tags().size(), 3u);
  manager.SetWindow(&window);
  std::unique_ptr<vxImageDcm> image = NewDicomImage(&manager, true);
  ASSERT_EQ(image->Load(path), kLoadOk);
  ASSERT_EQ(window.got.size(), 4u);
  EXPECT_EQ(window.got[0].w, 0u);
  EXPECT_EQ(window.got[1].w, kTagPatientName);
  EXPECT_EQ(window.got[1].text, "王^小明");
  EXPECT_EQ(window.got[2].w, 0x00080060u);
  EXPECT_EQ(window.got[2].text, "CT");
  EXPECT_EQ(window.got[3].w, kTagValueEnd);

  // Without relay, or without a window, nothing is sent.
  window.got.clear();
  ASSERT_EQ(NewDicomImage(&manager, false)->Load(path), kLoadOk);
  manager.SetWindow(nullptr);
  ASSERT_EQ(NewDicomImage(&manager, true)->Load(path), kLoadOk);
  EXPECT_TRUE(window.got.empty());
}

TEST(ImageDataTest, ResizeKeepsOrReplacesTheBufferByCapacity) {
  vxImageData<std::uint16_t> data;
  data.Resize(3, 2);
  EXPECT_EQ(data.Stride(), 8u) << "rows aligned to 4 bytes";
  EXPECT_EQ(data.SizeBytes(), 16u);
  EXPECT_EQ(data.Capacity(), 16u);
  EXPECT_TRUE(data.Changed());
  data.Row(1)[2] = 77;
  const std::uint16_t* buffer = data.Data();
  data.ClearChanged();
  data.Resize(3, 2);
  EXPECT_FALSE(data.Changed()) << "the same size returns at once";
  data.Resize(2, 2);
  EXPECT_TRUE(data.Changed());
  EXPECT_EQ(data.Data(), buffer) << "a smaller size keeps the buffer and its contents";
  EXPECT_EQ(data.Row(1)[0], 0);
  EXPECT_EQ(data.Data()[6], 77);
  data.Resize(10, 10);
  EXPECT_EQ(data.Capacity(), 200u);
  data.Free();
  EXPECT_FALSE(data.HasBuffer());
  vxImageData<std::uint32_t> words;
  words.Resize(5, 1);
  EXPECT_EQ(words.Stride(), 20u);
}

TEST(ImageFamilyTest, BaseClassesAndRawImages) {
  vx::test::TempDir dir("vx_lite_raw_");
  const std::string path = dir / "raw.bin";
  test::WriteBytes(path, std::vector<std::uint8_t>(12, 1));
  test::WriteBytes(dir / "empty.bin", {});
  vxImage plain;
  vxImage second;
  EXPECT_EQ(second.InstanceNumber(), plain.InstanceNumber() + 1);
  EXPECT_EQ(plain.Load(""), kLoadNoFile);
  EXPECT_EQ(plain.Load(dir / "missing"), kLoadNoFile);
  EXPECT_EQ(plain.Load(path), kLoadOk);
  EXPECT_EQ(plain.Path(), path);
  EXPECT_EQ(plain.GetImageRecord(), nullptr);
  std::int32_t w = 0, c = 0;
  plain.GetWindow(w, c);
  EXPECT_EQ(w, 256);
  EXPECT_EQ(c, 128);
  plain.SetUserValues(1, 2, 3);
  std::int32_t a = 0, b = 0, d = 0;
  plain.GetUserValues(a, b, d);
  EXPECT_EQ(a + b + d, 6);
  EXPECT_EQ(plain.State(0), -1);

  struct Case {
    std::int32_t code;
    std::size_t count;
  };
  for (const Case k : {Case{0, 6}, Case{3, 6}, Case{4, 3}, Case{8, 3}, Case{7, 4}, Case{9, 1}}) {
    vxImageRaw raw;
    raw.SetRawValueCode(k.code);
    ASSERT_EQ(raw.Load(path), kLoadOk);
    EXPECT_EQ(raw.ElementCount(), k.count) << k.code;
    EXPECT_EQ(raw.State(1), 2) << "closed after reading";
    raw.Close();
    EXPECT_TRUE(raw.RawBuffer().empty());
  }
  vxImageRaw raw;
  EXPECT_EQ(raw.Load(dir / "empty.bin"), kLoadEmpty);
  EXPECT_EQ(raw.State(1), 1) << "left open after a failed read";
  vxImageDcm dcm;
  EXPECT_EQ(dcm.SetOption(0, 5, 0, 0), 1);
  EXPECT_EQ(dcm.SetOption(3, 5, 0, 0), 0);
}

}  // namespace
}  // namespace vx::lite

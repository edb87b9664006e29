/*
 * Runs the saving and loading of per-image mark masks against real files in a scratch folder, and
 * checks the bytes on disk as well as the buffers in memory. Most tests build a small series with
 * predictable bytes, export it as a mask list (mode 0) or a NIfTI pair (mode 1), then read it into
 * a second series and compare. A notice hook collects the messages shown to the user, so tests can
 * check the exact text, or that nothing was said. Refused input must leave the target series'
 * buffers as they were. The last group checks the mark statistics text and redirects the home
 * folder through environment variables, which are put back after each test.
 */
#include "workbench/series/mark_files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/gui/msgbox.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "shared/notices.h"
#include "shared/utility.h"
#include "tests/support/another_user.h"
#include "tests/support/workbench_scratch.h"
#include "workbench/series/file_entity.h"
#include "workbench/series/settings.h"

namespace vx {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// A file that cannot be opened yields an empty vector, so a missing file shows up as a failed
// comparison rather than an exception.
Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Replaces any earlier content. The stream is a temporary, closed at the end of the statement, so
// the bytes are on disk before the next statement reads them.
void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// Sizes the buffer to the bytes given; an empty vector leaves size 0 and skips the copy, since its
// data pointer may be null.
void Set(ByteBuffer& b, const Bytes& bytes) {
  b.Resize(static_cast<std::int32_t>(bytes.size()));
  if (!bytes.empty()) std::memcpy(b.data, bytes.data(), bytes.size());
}

Bytes Of(const ByteBuffer& b) { return Bytes(b.data, b.data + b.size); }

// Byte j is seed * 31 + j * 7 + 1 modulo 256: seed 0 starts 1, 8, 15 and seed 1 starts 32, 39, 46.
// Neighbouring seeds differ at every position, so a mask loaded into the wrong image or shifted by
// a byte cannot compare equal.
Bytes Pattern(int seed, int n) {
  Bytes out(static_cast<std::size_t>(n));
  for (int j = 0; j < n; ++j)
    out[static_cast<std::size_t>(j)] = static_cast<std::uint8_t>(seed * 31 + j * 7 + 1);
  return out;
}

// Copies the value out because header offsets need not be aligned for T. There is no bounds check,
// so callers assert the file size first, and the value is read in the host's byte order.
template <class T>
T At(const Bytes& b, std::size_t offset) {
  T v;
  std::memcpy(&v, b.data() + offset, sizeof v);
  return v;
}

class MarkFilesTest : public ::testing::Test {
 protected:
  // Creates the "in" folder that the records' paths point into. No DICM file is ever put there:
  // the code under test gets by with the names.
  void SetUp() override {
    ASSERT_TRUE(dir_.Ok());
    fs::create_directories(root_ + "in");
    // The hook holds a pointer to this fixture, so TearDown has to clear it before the fixture is
    // destroyed. Its return value is the user's answer to the notice.
    vx::SetNoticeHook([this](std::string_view text, std::string_view, std::uint32_t) {
      messages_.emplace_back(text);
      return answer_;
    });
  }
  void TearDown() override { vx::SetNoticeHook({}); }

  // n images of columns x rows, `bits` per sample, one sample; pixels and marks tell images apart.
  std::unique_ptr<FileEntity> MakeSeries(int n, int columns, int rows, int bits = 16,
                                         bool marks = true) {
    auto s = std::make_unique<FileEntity>(1);
    // The series header repeats what each record says about itself; a test that changes the
    // layout, such as the RGB one, has to change both.
    s->size[0] = columns;
    s->size[1] = rows;
    s->size[2] = n;
    s->bitsAllocated = bits;
    s->samplesPerPixel = 1;
    // The three spacings differ so that swapped axes would show in the NIfTI header. Their
    // product, 0.5 * 0.75 * 2.0 = 0.75, is the voxel volume the statistics test expects.
    s->spacing[0] = 0.5f;
    s->spacing[1] = 0.75f;
    s->spacing[2] = 2.0f;
    for (int i = 0; i < n; ++i) {
      auto* r = new SeriesImageRecord;
      r->columns = columns;
      r->rows = rows;
      r->bitsAllocated = bits;
      r->samplesPerPixel = 1;
      r->path = root_ + "in/img" + std::to_string(i) + ".dcm";
      // Pixels take bits / 8 bytes per sample while a mask takes one byte per pixel: 4 x 3 at 16
      // bits gives 24 and 12 bytes. Pixel seeds start at 100 and mask seeds at 0, so the two
      // cannot be confused.
      Set(r->pixels, Pattern(i + 100, columns * rows * bits / 8));
      if (marks) Set(r->markMask, Pattern(i, columns * rows));
      // The list receives a raw pointer, and nothing in these tests deletes the record.
      s->images.Append(r);
    }
    return s;
  }

  // Needs the whole text to match; SawMessageContaining accepts a part of it.
  bool SawMessage(const std::string& text) const {
    for (const auto& m : messages_)
      if (m == text) return true;
    return false;
  }
  bool SawMessageContaining(const std::string& text) const {
    for (const auto& m : messages_)
      if (m.find(text) != std::string::npos) return true;
    return false;
  }

  test::WorkbenchScratch dir_{"vx_marks_"};
  // Initialised from dir_, so it must stay declared after it. File names are appended with no
  // separator, so the path is expected to end in a slash.
  const std::string root_ = dir_.Path();
  std::vector<std::string> messages_;
  // Answers No to every notice, including the question whether to open the statistics file.
  int answer_ = platform::IDNO;
};

// ---- mask list -------------------------------------------------------------------------------

TEST_F(MarkFilesTest, MaskListListsOnlyMarkedImagesAndReadsThemBack) {
  // The image in the middle has no mask, which separates numbering by image index from a running
  // count of the masks written.
  auto s = MakeSeries(3, 4, 3, 16, false);
  Set(s->images[0]->markMask, Pattern(0, 12));
  Set(s->images[2]->markMask, Pattern(2, 12));
  const std::string list = root_ + "marks.vxsigninfo";
  // Puts a key into the list before the export, to show that writing the marks adds to the file's
  // other keys instead of starting the file afresh.
  platform::Profile(list).WriteString("vxSign", "Version", "20210601");

  EXPECT_EQ(s->WriteSignFlags(list), 2);
  platform::Profile ini(list);
  // Keys carry the image's index, so the third image is entry 2 and no entry 1 exists. The mask
  // file is named after the list, then the index: "marks.vxsigninfo" gives
  // "marks.vxsigninfo.2.vxflag".
  EXPECT_EQ(ini.Keys("vxFlag"),
            (std::vector<std::string>{"DicomFile_0", "FlagFile_0", "DicomFile_2", "FlagFile_2"}));
  EXPECT_EQ(ini.GetString("vxFlag", "DicomFile_2", ""), "img2.dcm");
  EXPECT_EQ(ini.GetString("vxFlag", "FlagFile_2", ""), "marks.vxsigninfo.2.vxflag");
  EXPECT_EQ(ini.GetString("vxSign", "flagCount", ""), "2");
  EXPECT_EQ(ini.GetString("vxSign", "Version", ""), "20210601");  // the caller's keys stay
  EXPECT_EQ(ReadBytes(root_ + "marks.vxsigninfo.0.vxflag"), Pattern(0, 12));
  EXPECT_EQ(ReadBytes(root_ + "marks.vxsigninfo.2.vxflag"), Pattern(2, 12));

  auto t = MakeSeries(3, 4, 3, 16, false);
  // Gives the unlisted image a mask of nines, so that clearing it during the load would be
  // noticed.
  Set(t->images[1]->markMask, Bytes(12, 9));
  // The result is the number of masks loaded, not the number of images in the series.
  EXPECT_EQ(t->ReadSignFlags(list), 2);
  EXPECT_EQ(Of(t->images[0]->markMask), Pattern(0, 12));
  EXPECT_EQ(Of(t->images[1]->markMask), Bytes(12, 9));  // not listed: untouched
  EXPECT_EQ(Of(t->images[2]->markMask), Pattern(2, 12));
  EXPECT_TRUE(messages_.empty());

  // Through the operation, mode 0 as well.
  auto u = MakeSeries(3, 4, 3, 16, false);
  u->ImportSigns(nullptr, list, 0);
  EXPECT_EQ(Of(u->images[2]->markMask), Pattern(2, 12));
}

// Two series whose DICOM files have the same names (two patients' img000.dcm ...), each list in
// the same folder: each list loads back its own series' masks, whichever was written last.
TEST_F(MarkFilesTest, ListsOfSeriesOfTheSameFileNamesKeepTheirOwnMasks) {
  auto alpha = MakeSeries(3, 4, 3, 16, false);
  auto bravo = MakeSeries(3, 4, 3, 16, false);
  for (int i = 0; i < 3; ++i) {
    Set(alpha->images[i]->markMask, Pattern(10 + i, 12));
    Set(bravo->images[i]->markMask, Pattern(20 + i, 12));
  }
  // Both lists are written before either is read back; if they shared mask file names, the second
  // export would have replaced the masks of the first.
  alpha->ExportSigns(nullptr, root_ + "alpha.vxsigninfo", 0);
  bravo->ExportSigns(nullptr, root_ + "bravo.vxsigninfo", 0);
  for (const auto& [list, seed] : {std::pair{"alpha.vxsigninfo", 10}, {"bravo.vxsigninfo", 20}}) {
    SCOPED_TRACE(list);
    auto back = MakeSeries(3, 4, 3, 16, false);
    EXPECT_EQ(back->ReadSignFlags(root_ + list), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Of(back->images[i]->markMask), Pattern(seed + i, 12));
  }
  EXPECT_TRUE(messages_.empty());
}

// One file of many frames: every frame's record names the same file, and every frame keeps its
// own mask through the list.
TEST_F(MarkFilesTest, EveryFrameOfOneFileKeepsItsMask) {
  // Builds four records that share one path and differ by frame, so the path alone cannot tell
  // their masks apart.
  const auto oneFile = [this](bool marks) {
    auto s = MakeSeries(4, 4, 3, 16, false);
    for (int i = 0; i < 4; ++i) {
      s->images[i]->path = root_ + "in/multi.dcm";
      s->images[i]->frame = i;
      if (marks) Set(s->images[i]->markMask, Pattern(30 + i, 12));
    }
    return s;
  };
  EXPECT_EQ(oneFile(true)->WriteSignFlags(root_ + "multi.vxsigninfo"), 4);
  auto back = oneFile(false);
  EXPECT_EQ(back->ReadSignFlags(root_ + "multi.vxsigninfo"), 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Of(back->images[i]->markMask), Pattern(30 + i, 12));
}

// A list saved again over itself holds that save's images alone; lists written with the mask
// files named after the DICOM files still load.
TEST_F(MarkFilesTest, AListSavedAgainHoldsOnlyItsImagesAndOldListsStillLoad) {
  const std::string list = root_ + "again.vxsigninfo";
  // The first save lists three images and the second just image 1, so the entries for images 0 and
  // 2 must be gone afterwards.
  EXPECT_EQ(MakeSeries(3, 4, 3)->WriteSignFlags(list), 3);
  auto fewer = MakeSeries(3, 4, 3, 16, false);
  Set(fewer->images[1]->markMask, Pattern(7, 12));
  EXPECT_EQ(fewer->WriteSignFlags(list), 1);
  EXPECT_EQ(platform::Profile(list).Keys("vxFlag"),
            (std::vector<std::string>{"DicomFile_1", "FlagFile_1"}));
  auto back = MakeSeries(3, 4, 3, 16, false);
  // Image 0 had a mask file in the first save. Its buffer of fours must survive, since the list no
  // longer names that file.
  Set(back->images[0]->markMask, Bytes(12, 4));
  EXPECT_EQ(back->ReadSignFlags(list), 1);
  EXPECT_EQ(Of(back->images[0]->markMask), Bytes(12, 4));
  EXPECT_EQ(Of(back->images[1]->markMask), Pattern(7, 12));

  fs::create_directories(root_ + "old");
  WriteBytes(root_ + "old/img0.dcm.vxflag", Pattern(40, 12));
  WriteBytes(root_ + "old/img2.dcm.vxflag", Pattern(42, 12));
  // The mask files here are named after the images, so the reader has to take the name from the
  // FlagFile_ key and not build it from the list's own name.
  std::ofstream(root_ + "old/old.vxsigninfo")
      << "[vxSign]\nVersion=20210601\nflagCount=2\n[vxFlag]\nDicomFile_0=img0.dcm\n"
         "FlagFile_0=img0.dcm.vxflag\nDicomFile_2=img2.dcm\nFlagFile_2=img2.dcm.vxflag\n";
  auto old = MakeSeries(3, 4, 3, 16, false);
  EXPECT_EQ(old->ReadSignFlags(root_ + "old/old.vxsigninfo"), 2);
  EXPECT_EQ(Of(old->images[0]->markMask), Pattern(40, 12));
  EXPECT_EQ(Of(old->images[2]->markMask), Pattern(42, 12));
  EXPECT_TRUE(messages_.empty());
}

// A mask file that is missing, or anything but a regular file of its own (a pipe nobody writes,
// a link, even to a good mask), is passed over at once and leaves its buffer.
TEST_F(MarkFilesTest, MaskFileThatCannotBeOpenedLeavesItsBuffer) {
  // Lambdas without captures convert to the plain function pointer, which is why the root folder
  // is passed as an argument.
  struct Case {
    const char* what;
    void (*replace)(const std::string& mask, const std::string& root);
  } cases[] = {
      {"missing", [](const std::string&, const std::string&) {}},
      {"pipe", [](const std::string& mask,
                  const std::string&) { ASSERT_EQ(::mkfifo(mask.c_str(), 0600), 0); }},
      {"link to a device",
       [](const std::string& mask, const std::string&) {
         // Reading from this device never ends, so following the link would hang the test or fill
         // memory.
         ASSERT_EQ(::symlink("/dev/zero", mask.c_str()), 0);
       }},
      {"link to a mask",
       [](const std::string& mask, const std::string& root) {
         // The target has the right size of 12 bytes, so a refusal can come from its being a link
         // and not from a size mismatch.
         WriteBytes(root + "other", Bytes(12, 1));
         ASSERT_EQ(::symlink((root + "other").c_str(), mask.c_str()), 0);
       }},
      {"folder", [](const std::string& mask, const std::string&) { fs::create_directory(mask); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto s = MakeSeries(2, 4, 3);
    const std::string list = root_ + "m.vxsigninfo";
    s->ExportSigns(nullptr, list, 0);
    const std::string mask = root_ + "m.vxsigninfo.0.vxflag";
    // The list is exported intact first and then the mask of image 0 is swapped out, so the entry
    // stays well formed and the file alone is at fault.
    fs::remove(mask);
    c.replace(mask, root_);
    auto t = MakeSeries(2, 4, 3, 16, false);
    Set(t->images[0]->markMask, Bytes(12, 5));
    // One unusable mask file does not reject the list: image 1 is still loaded and the count is 1.
    // A malformed list or a mask of the wrong size refuses everything, as the next test shows.
    EXPECT_EQ(t->ReadSignFlags(list), 1);
    EXPECT_EQ(Of(t->images[0]->markMask), Bytes(12, 5));
    EXPECT_EQ(Of(t->images[1]->markMask), Pattern(1, 12));
    // Removes a link itself and not its target, and also handles the folder case, leaving the name
    // free for the next round.
    fs::remove_all(mask);
  }
}

// A list is applied whole or not at all. Most cases begin with a valid entry for image 0, so a
// reader that copied masks while still checking would be caught by image 0 having changed.
TEST_F(MarkFilesTest, BadMaskListsAreRefusedAndChangeNothing) {
  struct Case {
    const char* what;
    std::string listText;  // the list file's content; mask files are written beside it
    std::int32_t result;
    std::string message;
  };
  fs::create_directories(root_ + "list/sub");
  // This file and the one in the sub folder exist and have the right 12 bytes, so the lists naming
  // them must be refused for the path itself and not for a failed read.
  WriteBytes(root_ + "x", Bytes(12, 77));  // a file outside the list's folder
  WriteBytes(root_ + "list/sub/x", Bytes(12, 77));
  WriteBytes(root_ + "list/good.vxflag", Bytes(12, 3));
  // One byte under and one byte over the 12 pixels of an image, to hold the size check to an exact
  // match.
  WriteBytes(root_ + "list/short.vxflag", Bytes(11, 3));
  WriteBytes(root_ + "list/long.vxflag", Bytes(13, 3));
  const std::string list = root_ + "list/m.vxsigninfo";
  // Deliberately lacks flagCount, which makes it the "no count" case by itself. The others append
  // entry 1 while the [vxFlag] section is still open, and then the [vxSign] section with the
  // count.
  const std::string ok0 = "[vxFlag]\nDicomFile_0=img0.dcm\nFlagFile_0=good.vxflag\n";
  // An entry is matched with the image at its own index by file name, and an image found elsewhere
  // in the series does not count. The messages number from one, so a bad DicomFile_1 is reported
  // as the second mark.
  const std::vector<Case> cases = {
      {"binary garbage", "\x01\x02\xff\xfe garbage\n\x7f", kMarkListInvalid,
       list + " 标记列表已损坏"},
      {"no count", ok0, kMarkListInvalid, list + " 标记列表已损坏"},
      {"climbs out", ok0 + "DicomFile_1=img1.dcm\nFlagFile_1=../x\n[vxSign]\nflagCount=2\n",
       kMarkListInvalid, list + " 标记列表已损坏"},
      {"sub folder", ok0 + "DicomFile_1=img1.dcm\nFlagFile_1=sub/x\n[vxSign]\nflagCount=2\n",
       kMarkListInvalid, list + " 标记列表已损坏"},
      {"absolute", ok0 + "DicomFile_1=img1.dcm\nFlagFile_1=" + root_ + "x\n[vxSign]\nflagCount=2\n",
       kMarkListInvalid, list + " 标记列表已损坏"},
      {"empty flag name", ok0 + "DicomFile_1=img1.dcm\nFlagFile_1=\n[vxSign]\nflagCount=2\n",
       kMarkListInvalid, list + " 标记列表已损坏"},
      {"short mask", ok0 + "DicomFile_1=img1.dcm\nFlagFile_1=short.vxflag\n[vxSign]\nflagCount=2\n",
       kMarkFileSizeMismatch, root_ + "list/short.vxflag的像素尺寸：11 不等于vol尺寸：12"},
      {"long mask", ok0 + "DicomFile_1=img1.dcm\nFlagFile_1=long.vxflag\n[vxSign]\nflagCount=2\n",
       kMarkFileSizeMismatch, root_ + "list/long.vxflag的像素尺寸：13 不等于vol尺寸：12"},
      {"another file's mask",
       ok0 + "DicomFile_1=b.dcm\nFlagFile_1=good.vxflag\n[vxSign]\nflagCount=2\n",
       kMarkListOtherImage, list + " 的第2张标记属于 b.dcm，不是本序列的 img1.dcm，未载入任何标记"},
      {"images in another order",
       "[vxFlag]\nDicomFile_0=img1.dcm\nFlagFile_0=good.vxflag\n[vxSign]\nflagCount=1\n",
       kMarkListOtherImage,
       list + " 的第1张标记属于 img1.dcm，不是本序列的 img0.dcm，未载入任何标记"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    messages_.clear();
    std::ofstream(list, std::ios::binary) << c.listText;
    auto s = MakeSeries(2, 4, 3);
    EXPECT_EQ(s->ReadSignFlags(list), c.result);
    // Comparing the whole vector also proves that a refusal is reported once, not once per entry.
    EXPECT_EQ(messages_, std::vector<std::string>{c.message});
    EXPECT_EQ(Of(s->images[0]->markMask), Pattern(0, 12));  // good.vxflag was not applied
    EXPECT_EQ(Of(s->images[1]->markMask), Pattern(1, 12));
  }
  messages_.clear();
  auto s = MakeSeries(2, 4, 3);
  // A list that does not exist gives the same result code as a damaged one.
  EXPECT_EQ(s->ReadSignFlags(root_ + "missing.vxsigninfo"), kMarkListInvalid);
  EXPECT_EQ(messages_.size(), 1u);
}

// ---- NIfTI pair ------------------------------------------------------------------------------

TEST_F(MarkFilesTest, NiftiPairNames) {
  // ".dicm" and ".sign" go in front of the ".nii" ending, or at the end of the name when it has no
  // such ending. The plain name itself is never written.
  auto s = MakeSeries(2, 4, 3);
  s->ExportSigns(nullptr, root_ + "lung.nii", 1);
  EXPECT_TRUE(fs::exists(root_ + "lung.dicm.nii"));
  EXPECT_TRUE(fs::exists(root_ + "lung.sign.nii"));
  EXPECT_FALSE(fs::exists(root_ + "lung.nii"));
  s->ExportSigns(nullptr, root_ + "plain", 1);
  EXPECT_TRUE(fs::exists(root_ + "plain.dicm"));
  EXPECT_TRUE(fs::exists(root_ + "plain.sign"));
  s->ExportSigns(nullptr, root_ + "other.nii", 2);  // unknown mode: nothing
  EXPECT_FALSE(fs::exists(root_ + "other.sign.nii"));

  // A name too long for the file system writes nothing anywhere, not even in the current folder.
  const fs::path here = fs::current_path();
  // A name of 300 characters is over the usual limit of 255 bytes. The current folder is moved
  // into the scratch folder so that a file written under an emptied stem would land where the
  // checks below look, and it is moved back before they run.
  fs::current_path(root_);
  s->ExportSigns(nullptr, root_ + std::string(300, 'n') + ".nii", 1);
  fs::current_path(here);
  EXPECT_FALSE(fs::exists(root_ + ".dicm.nii"));
  EXPECT_FALSE(fs::exists(root_ + ".sign.nii"));
}

// A pair saved over an earlier one is replaced whole or not at all, and a failure names the file
// and the reason: a full disk (a file-size limit, as batch_decoder_test makes one), a missing
// folder, a name the sign file cannot take. A link at a name is replaced, its target untouched.
TEST_F(MarkFilesTest, APairIsSavedWholeOrNotAtAllAndAFailureIsSaid) {
  auto six = MakeSeries(6, 16, 16);
  six->ExportSigns(nullptr, root_ + "pair.nii", 1);
  // The streamed messages_[0] is evaluated only when the assertion fails, which is when the vector
  // has an element.
  ASSERT_TRUE(messages_.empty()) << messages_[0];
  const Bytes oldImage = ReadBytes(root_ + "pair.dicm.nii");
  const Bytes oldSign = ReadBytes(root_ + "pair.sign.nii");
  // 352 bytes precede the voxels. Six slices of 16 x 16 add 3072 bytes at two bytes per pixel, and
  // 1536 for the marks at one.
  ASSERT_EQ(oldImage.size(), 352u + 6 * 16 * 16 * 2);
  ASSERT_EQ(oldSign.size(), 352u + 6 * 16 * 16);
  auto twelve = MakeSeries(12, 16, 16);

  // Room for the sign file of twelve slices but not for their image file.
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Going over the file-size limit would otherwise end the process with this signal; while it is
  // ignored, the write fails with an error the exporter can report.
  const auto previous = ::signal(SIGXFSZ, SIG_IGN);
  // Lowers just the soft limit, so the saved value can be set again afterwards.
  struct rlimit limited = saved;
  // The limit is 352 + 3072 + 100 = 3524 bytes. The sign file needs 3424 and fits; the image file
  // needs 352 + 6144 = 6496 and does not.
  limited.rlim_cur = 352 + 12 * 16 * 16 + 100;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  twelve->ExportSigns(nullptr, root_ + "pair.nii", 1);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, previous);
  EXPECT_EQ(ReadBytes(root_ + "pair.dicm.nii"), oldImage);
  // The new sign file would have fitted, yet the old one must still be there: a new sign file
  // beside an old image file would be a mismatched pair.
  EXPECT_EQ(ReadBytes(root_ + "pair.sign.nii"), oldSign);
  EXPECT_EQ(messages_, std::vector<std::string>{"无法保存 " + root_ + "pair.dicm.nii：文件太大"});

  // The sign file's name cannot be taken (a folder is there): neither name changes.
  messages_.clear();
  // Sets the good sign file aside while a folder occupies its name. The image file could be
  // replaced here, so its unchanged bytes show that the pair is treated as one.
  fs::rename(root_ + "pair.sign.nii", root_ + "kept.sign.nii");
  fs::create_directory(root_ + "pair.sign.nii");
  twelve->ExportSigns(nullptr, root_ + "pair.nii", 1);
  EXPECT_TRUE(fs::is_directory(root_ + "pair.sign.nii"));
  fs::remove(root_ + "pair.sign.nii");
  fs::rename(root_ + "kept.sign.nii", root_ + "pair.sign.nii");
  EXPECT_EQ(ReadBytes(root_ + "pair.dicm.nii"), oldImage);
  EXPECT_EQ(ReadBytes(root_ + "pair.sign.nii"), oldSign);
  ASSERT_EQ(messages_.size(), 1u);
  // Checks just the start of the message, up to the colon; the reason given after it is left open.
  EXPECT_EQ(messages_[0].rfind("无法保存 " + root_ + "pair.sign.nii：", 0), 0u) << messages_[0];

  // A folder that is not there.
  messages_.clear();
  twelve->ExportSigns(nullptr, root_ + "gone/pair.nii", 1);
  EXPECT_FALSE(fs::exists(root_ + "gone"));
  EXPECT_EQ(messages_, std::vector<std::string>{"无法保存 " + root_ + "gone/pair.dicm.nii：" +
                                                "文件或文件夹不存在"});

  // Links at both names: replaced by the files, what they pointed at untouched.
  messages_.clear();
  WriteBytes(root_ + "report.txt", Bytes{'k', 'e', 'e', 'p'});
  fs::create_symlink(root_ + "report.txt", root_ + "link.dicm.nii");
  fs::create_symlink(root_ + "report.txt", root_ + "link.sign.nii");
  twelve->ExportSigns(nullptr, root_ + "link.nii", 1);
  EXPECT_TRUE(messages_.empty()) << messages_[0];
  // Both links point at this one file, so a write through either of them would change its four
  // bytes.
  EXPECT_EQ(ReadBytes(root_ + "report.txt"), (Bytes{'k', 'e', 'e', 'p'}));
  EXPECT_FALSE(fs::is_symlink(root_ + "link.sign.nii"));
  EXPECT_EQ(ReadBytes(root_ + "link.sign.nii").size(), 352u + 12 * 16 * 16);
  EXPECT_EQ(ReadBytes(root_ + "link.dicm.nii").size(), 352u + 12 * 16 * 16 * 2);

  // With room, the twelve slices replace the six; no lock is left behind.
  messages_.clear();
  twelve->ExportSigns(nullptr, root_ + "pair.nii", 1);
  EXPECT_TRUE(messages_.empty());
  EXPECT_EQ(ReadBytes(root_ + "pair.sign.nii").size(), 352u + 12 * 16 * 16);
  // Looks at the top level of the scratch folder, where the earlier saves of this test, failed
  // ones included, could have left a lock.
  for (const auto& entry : fs::directory_iterator(root_))
    EXPECT_NE(entry.path().extension(), ".lock") << entry.path();
}

TEST_F(MarkFilesTest, NiftiFilesCarryAValidHeaderAndTheFramesLastFirst) {
  auto s = MakeSeries(3, 5, 4, 16);
  // The mask is emptied rather than zeroed, so the exporter itself has to fill in the 20 missing
  // bytes.
  s->images[1]->markMask.Resize(0);  // an image without marks still takes a whole frame
  s->ExportSigns(nullptr, root_ + "v.nii", 1);

  struct Expect {
    std::string path;
    std::int16_t datatype, bitpix;
    int bytesPerVoxel;
  };
  for (const Expect& e :
       {Expect{root_ + "v.dicm.nii", 4, 16, 2}, Expect{root_ + "v.sign.nii", 2, 8, 1}}) {
    SCOPED_TRACE(e.path);
    const Bytes f = ReadBytes(e.path);
    // Must stay an assertion: the reads below go up to offset 351 without a bounds check. The
    // expected sizes are 352 + 120 = 472 for the image file and 352 + 60 = 412 for the marks.
    ASSERT_EQ(f.size(), 352u + 5 * 4 * 3 * static_cast<std::size_t>(e.bytesPerVoxel));
    EXPECT_EQ(At<std::int32_t>(f, 0), 348);
    EXPECT_EQ(f[38], 'r');
    // The first entry is the number of dimensions in use, followed by columns, rows and images;
    // the unused dimensions are 1 and not 0.
    const std::int16_t dims[8] = {3, 5, 4, 3, 1, 1, 1, 1};
    for (int i = 0; i < 8; ++i)
      EXPECT_EQ(At<std::int16_t>(f, 40 + 2 * static_cast<std::size_t>(i)), dims[i]);
    EXPECT_EQ(At<std::int16_t>(f, 70), e.datatype);
    EXPECT_EQ(At<std::int16_t>(f, 72), e.bitpix);
    EXPECT_EQ(At<float>(f, 80), 0.5f);
    EXPECT_EQ(At<float>(f, 84), 0.75f);
    EXPECT_EQ(At<float>(f, 88), 2.0f);
    // The voxels start after the 348-byte header and the four extension bytes, 348 + 4 = 352.
    EXPECT_EQ(At<float>(f, 108), 352.0f);
    EXPECT_EQ(At<float>(f, 112), 0.0f);  // scl_slope: no scaling
    // Combines the NIfTI unit codes for millimetres (2) and seconds (8).
    EXPECT_EQ(f[123], 10);
    EXPECT_EQ(At<std::int16_t>(f, 252), 0);  // qform_code
    EXPECT_EQ(At<std::int16_t>(f, 254), 0);  // sform_code
    EXPECT_EQ(std::memcmp(f.data() + 344, "n+1\0", 4), 0);
    EXPECT_EQ(At<std::int32_t>(f, 348), 0);  // no extensions
  }
  const Bytes marks = ReadBytes(root_ + "v.sign.nii");
  // A mask frame is 5 * 4 = 20 bytes. The first one in the file, at 352 to 372, belongs to the
  // last image, then come zeros for the image without marks, then image 0.
  EXPECT_EQ(Bytes(marks.begin() + 352, marks.begin() + 372), Pattern(2, 20));
  EXPECT_EQ(Bytes(marks.begin() + 372, marks.begin() + 392), Bytes(20, 0));
  EXPECT_EQ(Bytes(marks.begin() + 392, marks.end()), Pattern(0, 20));
  const Bytes image = ReadBytes(root_ + "v.dicm.nii");
  // At two bytes per pixel a frame is 40 bytes, and seed 102 is the pixel seed of image 2, so the
  // pixels are stored last image first as well.
  EXPECT_EQ(Bytes(image.begin() + 352, image.begin() + 392), Pattern(102, 40));
}

TEST_F(MarkFilesTest, NiftiPairRoundTripsMarksAndPixels) {
  for (int bits : {8, 16}) {
    SCOPED_TRACE(bits);
    auto s = MakeSeries(3, 6, 2, bits);
    s->ExportSigns(nullptr, root_ + "r.nii", 1);
    auto t = MakeSeries(3, 6, 2, bits, false);
    // Zeroes the pixels so that a later match can only come from the file.
    for (int i = 0; i < 3; ++i)
      Set(t->images[i]->pixels, Bytes(static_cast<std::size_t>(12 * bits / 8), 0));

    // With coupling off, the import loads the marks and leaves the pixels alone. The setting is
    // shared by the whole process and is not put back, so a test that depends on it sets it first.
    Settings().NiiFileCoupleLoad = 0;
    t->ImportSigns(nullptr, root_ + "r.sign.nii", 1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Of(t->images[i]->markMask), Of(s->images[i]->markMask));
    EXPECT_EQ(Of(t->images[0]->pixels), Bytes(static_cast<std::size_t>(12 * bits / 8), 0));

    Settings().NiiFileCoupleLoad = 1;
    // The ending is matched without case; the image file's name ends in ".dicm.nii".
    fs::copy_file(root_ + "r.sign.nii", root_ + "u.SIGN.NII", fs::copy_options::overwrite_existing);
    // Overwriting is needed because the loop uses the same names for both bit depths.
    fs::copy_file(root_ + "r.dicm.nii", root_ + "u.dicm.nii", fs::copy_options::overwrite_existing);
    // No "u.DICM.NII" exists, so the image file is reached through the small-letter fallback that
    // CoupledImagePaths lists second.
    t->ImportSigns(nullptr, root_ + "u.SIGN.NII", 1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Of(t->images[i]->pixels), Of(s->images[i]->pixels));
    EXPECT_TRUE(messages_.empty());
  }
}

TEST_F(MarkFilesTest, NiftiOfAnotherSizeIsRefused) {
  auto s = MakeSeries(4, 4, 3);
  s->ExportSigns(nullptr, root_ + "big.nii", 1);
  auto t = MakeSeries(3, 4, 3);
  // The file holds 4 * 12 = 48 voxels and the series 3 * 12 = 36, so the message gives the two
  // totals.
  EXPECT_EQ(t->ReadSignNifti(root_ + "big.sign.nii"), kMarkFileSizeMismatch);
  EXPECT_EQ(messages_,
            std::vector<std::string>{root_ + "big.sign.nii的像素尺寸：48 不等于vol尺寸：36"});
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Of(t->images[i]->markMask), Pattern(i, 12));
}

// A file of the series' byte count whose slices have another width and height: the marks and
// pixels would land on other columns and rows, so it is refused with both shapes named.
TEST_F(MarkFilesTest, NiftiOfAnotherShapeIsRefused) {
  // Each file shape has the same pixel count as its series: 128 * 32 = 64 * 64 = 4096, and 2 * 8 =
  // 8 * 2 = 4 * 4 = 16. A comparison of totals alone would let these files through.
  const struct {
    int fileColumns, fileRows, columns, rows, images;
  } cases[] = {{128, 32, 64, 64, 2}, {2, 8, 4, 4, 3}, {8, 2, 4, 4, 1}};
  for (const auto& c : cases) {
    const std::string shapes = std::to_string(c.fileColumns) + "x" + std::to_string(c.fileRows);
    SCOPED_TRACE(shapes);
    auto made = MakeSeries(c.images, c.fileColumns, c.fileRows);
    made->ExportSigns(nullptr, root_ + shapes + ".nii", 1);
    const int frame = c.columns * c.rows;
    const std::string expected = "%s的像素尺寸：" + std::to_string(c.fileColumns) + "×" +
                                 std::to_string(c.fileRows) + "×" + std::to_string(c.images) +
                                 " 不等于vol尺寸：" + std::to_string(c.columns) + "×" +
                                 std::to_string(c.rows) + "×" + std::to_string(c.images);
    // Replaces the leading "%s" of the template, two characters, with the path, so one expected
    // text serves both files of the pair.
    auto fill = [](const std::string& format, const std::string& path) {
      return path + format.substr(2);
    };

    messages_.clear();
    auto t = MakeSeries(c.images, c.columns, c.rows);
    EXPECT_EQ(t->ReadSignNifti(root_ + shapes + ".sign.nii"), kMarkFileSizeMismatch);
    EXPECT_EQ(messages_, std::vector<std::string>{fill(expected, root_ + shapes + ".sign.nii")});
    for (int i = 0; i < c.images; ++i) EXPECT_EQ(Of(t->images[i]->markMask), Pattern(i, frame));

    messages_.clear();
    // Takes the path of the sign file and works out the image file from it, which is why the
    // message names the ".dicm.nii" file.
    EXPECT_EQ(t->ReadImageNifti(root_ + shapes + ".sign.nii"), kMarkFileSizeMismatch);
    EXPECT_EQ(messages_, std::vector<std::string>{fill(expected, root_ + shapes + ".dicm.nii")});
    for (int i = 0; i < c.images; ++i)
      EXPECT_EQ(Of(t->images[i]->pixels), Pattern(100 + i, frame * 2));
  }
}

TEST_F(MarkFilesTest, DamagedNiftiFilesAreRefused) {
  auto s = MakeSeries(2, 4, 3);
  s->ExportSigns(nullptr, root_ + "d.nii", 1);
  // The intact file is 352 + 24 = 376 bytes; every damaged variant but the all-zero and empty ones
  // is made from it.
  const Bytes good = ReadBytes(root_ + "d.sign.nii");
  struct Case {
    const char* what;
    Bytes bytes;
    std::string message;
  };
  // Five bytes fewer leave 19 of the 24 voxels, and one byte more makes 25. Both are refused, so
  // trailing data is not ignored.
  Bytes truncated(good.begin(), good.end() - 5);
  Bytes longer = good;
  longer.push_back(0);
  Bytes withExtension = good;  // the extension flag set, and an extension that runs past the end
  // Byte 348 is the first of the four extension bytes. The voxel offset of 1000 set below lies
  // past the end of the 376-byte file, so no voxels can be counted.
  withExtension[348] = 1;
  const float voxOffset = 1000.0f;
  std::memcpy(withExtension.data() + 108, &voxOffset, sizeof voxOffset);
  Bytes negative = good;  // dims that multiply to the right size with the wrong signs
  // Sets the columns to -4 and the rows to -3 as little-endian 16-bit values. With two images the
  // product is still 24, so the signs have to be checked separately from the total.
  negative[42] = 0xFC, negative[43] = 0xFF, negative[44] = 0xFD, negative[45] = 0xFF;
  const std::string p = root_ + "bad.sign.nii";
  // The first number in each message is what was found after the header, and it is 0 when the
  // header itself cannot be used.
  const std::vector<Case> cases = {
      {"truncated", truncated, p + "的像素尺寸：19 不等于vol尺寸：24"},
      {"trailing bytes", longer, p + "的像素尺寸：25 不等于vol尺寸：24"},
      {"header only", Bytes(good.begin(), good.begin() + 352),
       p + "的像素尺寸：0 不等于vol尺寸：24"},
      {"shorter than the header", Bytes(100, 0), p + "的像素尺寸：0 不等于vol尺寸：24"},
      {"empty", Bytes{}, p + "的像素尺寸：0 不等于vol尺寸：24"},
      {"broken extension", withExtension, p + "的像素尺寸：0 不等于vol尺寸：24"},
      {"negative dims", negative, p + "的像素尺寸：0 不等于vol尺寸：24"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    messages_.clear();
    WriteBytes(p, c.bytes);
    auto t = MakeSeries(2, 4, 3, 16, false);
    // Accepts any negative result; the exact message below is what tells the cases apart.
    EXPECT_LT(t->ReadSignNifti(p), 0);
    EXPECT_EQ(messages_, std::vector<std::string>{c.message});
    // The target starts without masks, so a size of 0 shows that no buffer was allocated or partly
    // filled.
    EXPECT_EQ(t->images[0]->markMask.size, 0);
    EXPECT_EQ(t->images[1]->markMask.size, 0);
  }
  messages_.clear();
  auto t = MakeSeries(2, 4, 3, 16, false);
  // A file that is not there has its own result code and message, unlike an empty one, which
  // counts as a size mismatch.
  EXPECT_EQ(t->ReadSignNifti(root_ + "none.sign.nii"), kMarkFileUnreadable);
  EXPECT_EQ(messages_, std::vector<std::string>{root_ + "none.sign.nii 打开失败"});
}

TEST_F(MarkFilesTest, CoupledImportNeedsTheSignNameAndTheImageFile) {
  auto s = MakeSeries(2, 4, 3);
  s->ExportSigns(nullptr, root_ + "c.nii", 1);
  // Both copies hold valid marks. In one the name does not lead to an image file, and in the other
  // the image file it leads to does not exist.
  fs::copy_file(root_ + "c.sign.nii", root_ + "renamed.nii");
  fs::copy_file(root_ + "c.sign.nii", root_ + "alone.sign.nii");
  Settings().NiiFileCoupleLoad = 1;

  auto t = MakeSeries(2, 4, 3, 16, false);
  t->ImportSigns(nullptr, root_ + "renamed.nii", 1);
  EXPECT_EQ(messages_,
            std::vector<std::string>{
                root_ + "renamed.nii 文件名不是xxx.sign.nii格式，无法载入 xxx.dicm.nii"});
  // The marks are loaded before the image file is looked for, and a failure in the second step
  // does not undo the first.
  EXPECT_EQ(Of(t->images[0]->markMask), Pattern(0, 12));  // the marks read before stay

  messages_.clear();
  auto u = MakeSeries(2, 4, 3, 16, false);
  u->ImportSigns(nullptr, root_ + "alone.sign.nii", 1);
  EXPECT_EQ(messages_, std::vector<std::string>{root_ + "alone.dicm.nii 未找到"});
  EXPECT_EQ(Of(u->images[1]->markMask), Pattern(1, 12));
  EXPECT_EQ(Of(u->images[1]->pixels), Pattern(101, 24));

  // An image file of another bit depth does not match the series.
  messages_.clear();
  // The shape is the same, 4 x 3 x 2, but at 8 bits the series needs 24 bytes of pixels while the
  // file holds 48, so here the message counts bytes.
  auto w = MakeSeries(2, 4, 3, 8, false);
  EXPECT_EQ(w->ReadImageNifti(root_ + "c.sign.nii"), kMarkFileSizeMismatch);
  EXPECT_EQ(messages_,
            std::vector<std::string>{root_ + "c.dicm.nii的像素尺寸：48 不等于vol尺寸：24"});
  EXPECT_EQ(Of(w->images[0]->pixels), Pattern(100, 12));
}

// A pair saved with its extension in capitals loads back whole: the image file is found under
// the extension as written.
TEST_F(MarkFilesTest, ACoupledImportFindsTheImageFileUnderTheExtensionAsWritten) {
  Settings().NiiFileCoupleLoad = 1;
  struct Case {
    const char* saved;  // the path given to the export
    const char* sign;   // the mark file imported
    const char* image;  // the image file the export wrote beside it
  } cases[] = {{"Pair.NII", "Pair.sign.NII", "Pair.dicm.NII"},
               {"Mixed.Nii", "Mixed.sign.Nii", "Mixed.dicm.Nii"},
               {"lower.nii", "lower.sign.nii", "lower.dicm.nii"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.saved);
    messages_.clear();
    MakeSeries(2, 4, 3)->ExportSigns(nullptr, root_ + c.saved, 1);
    ASSERT_TRUE(fs::exists(root_ + c.image));
    // The first path offered must be the one the export wrote; later entries are fallbacks.
    EXPECT_EQ(CoupledImagePaths(root_ + c.sign).front(), root_ + c.image);
    auto t = MakeSeries(2, 4, 3, 16, false);
    // Zeroed so that the pixel comparison below proves the image file was read.
    for (int i = 0; i < 2; ++i) Set(t->images[i]->pixels, Bytes(24, 0));
    t->ImportSigns(nullptr, root_ + c.sign, 1);
    EXPECT_TRUE(messages_.empty()) << messages_.front();
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(Of(t->images[i]->markMask), Pattern(i, 12));
      EXPECT_EQ(Of(t->images[i]->pixels), Pattern(100 + i, 24));
    }
  }
  // A mark file renamed into capitals looks for an image file renamed alike, then for the
  // small-letter name.
  EXPECT_EQ(CoupledImagePaths("/d/P.SIGN.NII"),
            (std::vector<std::string>{"/d/P.DICM.NII", "/d/P.dicm.nii"}));
  // Here the fallback would be the same path, and it is listed once.
  EXPECT_EQ(CoupledImagePaths("/d/p.sign.nii"), std::vector<std::string>{"/d/p.dicm.nii"});
}

TEST_F(MarkFilesTest, LayoutsWithoutADatatypeWriteNoImageFile) {
  // The first argument is the bits of a whole pixel and the second its samples, so 8-bit RGB is
  // asked for as 24 and 3. A result of 0 means that no datatype fits the layout.
  EXPECT_EQ(NiftiDatatypeFor(8, 1), 2);
  EXPECT_EQ(NiftiDatatypeFor(16, 1), 4);
  EXPECT_EQ(NiftiDatatypeFor(24, 3), 128);
  EXPECT_EQ(NiftiDatatypeFor(32, 4), 2304);
  EXPECT_EQ(NiftiDatatypeFor(32, 1), 0);
  EXPECT_EQ(NiftiDatatypeFor(48, 3), 0);

  // A 32-bit single-sample series cannot have an image file, but its marks can still be written,
  // because a mask is one byte per pixel whatever the pixel layout.
  auto s = MakeSeries(2, 4, 3, 32);
  EXPECT_EQ(s->WriteImageNifti(root_ + "f.dicm.nii"), kMarkLayoutUnsupported);
  EXPECT_FALSE(fs::exists(root_ + "f.dicm.nii"));
  EXPECT_EQ(s->WriteSignNifti(root_ + "f.sign.nii"), kMarkFilesOk);

  // RGB: bitpix and datatype describe the whole pixel, so the file's size is right.
  auto rgb = MakeSeries(2, 4, 3, 8);
  rgb->samplesPerPixel = 3;
  for (int i = 0; i < 2; ++i) {
    rgb->images[i]->samplesPerPixel = 3;
    // bitsAllocated stays 8 per sample, so an image is 4 * 3 * 3 = 36 bytes and the two together
    // make the 72 bytes checked below.
    Set(rgb->images[i]->pixels, Pattern(i + 50, 36));
  }
  EXPECT_EQ(rgb->WriteImageNifti(root_ + "rgb.dicm.nii"), kMarkFilesOk);
  const Bytes f = ReadBytes(root_ + "rgb.dicm.nii");
  ASSERT_EQ(f.size(), 352u + 72u);
  EXPECT_EQ(At<std::int16_t>(f, 70), 128);
  EXPECT_EQ(At<std::int16_t>(f, 72), 24);
  // The image file is found through the name of the sign file, so the copy needs a sign file with
  // the same stem.
  fs::copy_file(root_ + "rgb.dicm.nii", root_ + "rgb2.dicm.nii");
  rgb->WriteSignNifti(root_ + "rgb2.sign.nii");
  auto back = MakeSeries(2, 4, 3, 8);
  back->samplesPerPixel = 3;
  for (int i = 0; i < 2; ++i) back->images[i]->samplesPerPixel = 3;
  EXPECT_EQ(back->ReadImageNifti(root_ + "rgb2.sign.nii"), 2);
  // MakeSeries gave this image 12 bytes of pixels, so the 36 compared here also show that reading
  // resizes the buffer.
  EXPECT_EQ(Of(back->images[1]->pixels), Pattern(51, 36));
}

// ---- statistics ------------------------------------------------------------------------------

// The statistics go to the user's own documents folder: the test's home, whose desktop names
// none, so the data folder's "Documents/".
class SignStatisticsTest : public MarkFilesTest {
 protected:
  void SetUp() override {
    MarkFilesTest::SetUp();
    // Keeps an unset variable apart from an empty one, so that TearDown can remove it again rather
    // than set it to an empty string.
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
      const char* value = std::getenv(name);
      savedEnv_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    setenv("HOME", (root_ + "home").c_str(), 1);
    // With both unset, the data and configuration folders are looked up under the new HOME and not
    // in the real user's folders.
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CONFIG_HOME");
    fs::create_directories(root_ + "home");
    // The folder is not created here; the code under test has to make it.
    folder_ = root_ + "home/.local/share/vxsuite/Documents/";
    // What a build of old left in the program folder is no evidence of this one.
    fs::remove(GetExeFolder() + "标记输出.txt");
  }
  void TearDown() override {
    for (const auto& [name, value] : savedEnv_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
    MarkFilesTest::TearDown();
  }
  // The files in the statistics folder, by name.
  std::vector<std::string> Written() const {
    std::vector<std::string> names;
    // With the error code, a folder that does not exist gives an empty listing instead of an
    // exception, which is how tests check that nothing was written.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder_, ec))
      names.push_back(entry.path().filename().string());
    // Directory order is unspecified, so the names are sorted before comparison.
    std::sort(names.begin(), names.end());
    return names;
  }
  // Expects the UTF-16 little-endian byte order mark FF FE and returns the rest as UTF-8. Without
  // the mark it returns a text that no expectation matches.
  std::string Text(const std::string& name) const {
    const Bytes b = ReadBytes(folder_ + name);
    if (b.size() < 2 || b[0] != 0xFF || b[1] != 0xFE) return "<no BOM>";
    return platform::Utf16LeToUtf8(std::string(b.begin() + 2, b.end()));
  }
  std::string folder_;
  std::vector<std::pair<std::string, std::optional<std::string>>> savedEnv_;
};

TEST_F(SignStatisticsTest, CountsEveryValueInUse) {
  auto s = MakeSeries(2, 4, 3, 16, false);
  s->attributes.PatientName = "张三";
  Bytes a(12, 0), b(12, 0);
  // Value 1 occurs once in each image and value 3 twice in the first, so both total 2 pixels, or 2
  // * 0.75 = 1.50 mm^3. Value 2 is unused and gets no line, and neither does the unmarked 0.
  a[0] = 1, a[1] = 3, a[2] = 3;
  b[5] = 1;
  Set(s->images[0]->markMask, a);
  Set(s->images[1]->markMask, b);
  FrameRenderRequest request;
  // The request names the second image, yet the counts cover the whole series: value 3 occurs in
  // the first image alone and is still listed.
  request.frameIndex = 1;
  s->WriteSignStatistics(&request);
  EXPECT_EQ(messages_, std::vector<std::string>{"文件创建成功，是否打开文件？"});
  ASSERT_EQ(Written(), std::vector<std::string>{"标记输出_张三.txt"});
  const std::string text = Text("标记输出_张三.txt");
  const std::string head = "文件生成时间：";
  ASSERT_EQ(text.compare(0, head.size(), head), 0) << text;
  const std::size_t lineEnd = text.find(" \r\n");
  ASSERT_NE(lineEnd, std::string::npos);
  // The time changes from run to run, so just its length is checked: 8 characters of date, a dash
  // and 8 of time.
  EXPECT_EQ(lineEnd - head.size(), 17u);  // "%Y%m%d-%H:%M:%S"
  EXPECT_EQ(text.substr(lineEnd + 3),
            "患者姓名：张三 \r\n"
            "数据尺寸：4 x 3 x 2 \r\n"
            "单个像素体积： 0.75 mm^3 \r\n"
            "\r\n 统计标记序号: \r\n"
            "序号：1, 像素个数为：2, 所占体积为：1.50 mm^3\r\n"
            "序号：3, 像素个数为：2, 所占体积为：1.50 mm^3\r\n");
}

TEST_F(SignStatisticsTest, SaysWhenNothingIsMarked) {
  auto s = MakeSeries(2, 4, 3, 16, false);
  // One mask is all zeros and the other image has none; both count as unmarked.
  Set(s->images[0]->markMask, Bytes(12, 0));
  FrameRenderRequest request;
  s->WriteSignStatistics(&request);
  ASSERT_EQ(Written().size(), 1u);
  const std::string text = Text(Written()[0]);
  const std::string tail = "\r\n 统计标记序号: \r\n无任何像素被标记 \r\n";
  // Guards the subtraction below, which is unsigned and would wrap around for a shorter text.
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

TEST_F(SignStatisticsTest, FrameOutsideTheSeriesWritesNothing) {
  auto s = MakeSeries(2, 4, 3);
  // The indexes just below and just past a series of two images. These, like a null request, end
  // without a file and without a message.
  for (int frame : {-1, 2}) {
    FrameRenderRequest request;
    request.frameIndex = frame;
    s->WriteSignStatistics(&request);
  }
  s->WriteSignStatistics(nullptr);
  EXPECT_TRUE(Written().empty());
  EXPECT_TRUE(messages_.empty());
}

// The file names the patient and the series, and a second statistics of the same series (or of
// another patient of the same name) is a new file: none replaces another.
TEST_F(SignStatisticsTest, TheFileNamesThePatientAndSeriesAndNeverReplacesAnother) {
  // In the file name slashes and line breaks become underscores, so a patient's name cannot lead
  // out of the folder, while dots stay. Surrounding blanks are trimmed, and a blank patient or an
  // empty series drops its part. A name already taken gets "(1)" in front of the extension.
  struct Case {
    std::string patient, series, expected;
  } cases[] = {
      {"张三", "3", "标记输出_张三_序列3.txt"},
      {"张三", "3", "标记输出_张三_序列3(1).txt"},
      {"../../etc/李四", "", "标记输出_.._.._etc_李四.txt"},
      {"  ", " 7 ", "标记输出_序列7.txt"},
      {"王\n五", "1", "标记输出_王_五_序列1.txt"},
  };
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    auto s = MakeSeries(1, 2, 2);
    s->attributes.PatientName = c.patient;
    s->attributes.SeriesNumber = c.series;
    FrameRenderRequest request;
    request.frameIndex = 0;
    s->WriteSignStatistics(&request);
    // The list grows over the loop, so each round also checks that the files of earlier rounds are
    // still there.
    expected.push_back(c.expected);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Written(), expected);
    // The text holds the patient's name as it was given; the replacements apply to the file name
    // alone.
    EXPECT_NE(Text(c.expected).find("患者姓名：" + c.patient + " "), std::string::npos);
  }
  EXPECT_FALSE(fs::exists(GetExeFolder() + "标记输出.txt"));
}

// A user of an install only root may write (umask 022) still gets the statistics, in the folder
// the desktop names for documents, where no other user reads them; the program folder gets none.
TEST_F(SignStatisticsTest, AUserOfARootOwnedInstallKeepsThemWhereNoOtherUserReads) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can act as two chosen users";
  const uid_t a = test::kGroupMemberA, b = test::kGroupMemberB;
  // The modes set below let other users walk down as far as the documents folder. That way the
  // refusal checked at the end is caused by the vxsuite folder and not by one of its parents.
  const std::string home = root_ + "home/";
  ::chmod(root_.c_str(), 0711);
  ::chmod(home.c_str(), 0755);
  fs::create_directories(home + ".config");
  fs::create_directories(home + "文档");
  // The path is written with $HOME, so it has to be expanded before use.
  std::ofstream(home + ".config/user-dirs.dirs")
      << "# written by xdg-user-dirs-update\nXDG_DOCUMENTS_DIR=\"$HOME/文档\"\n";
  // These folders were created by root, and the user has to own them to create the vxsuite folder
  // inside.
  for (const std::string& f : {home, home + ".config", home + "文档"})
    ASSERT_EQ(::chown(f.c_str(), a, test::kSharedGroup), 0);
  ::chmod((home + "文档").c_str(), 0755);
  const std::string folder = home + "文档/vxsuite/";
  std::string problem;
  // The distinct codes tell a wrong notice (10) from a missing file (11).
  const int code = test::RunAsGroupMember(
      a, 022,
      [&] {
        auto s = MakeSeries(1, 2, 2);
        s->attributes.PatientName = "张三";
        FrameRenderRequest request;
        request.frameIndex = 0;
        s->WriteSignStatistics(&request);
        if (messages_ != std::vector<std::string>{"文件创建成功，是否打开文件？"}) return 10;
        return fs::exists(folder + "标记输出_张三.txt") ? 0 : 11;
      },
      &problem);
  ASSERT_EQ(code, 0) << problem;
  EXPECT_FALSE(fs::exists(GetExeFolder() + "标记输出.txt"));
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, a);
  // A umask of 022 alone would give a new folder 0755, so 0700 shows that the mode is restricted
  // on purpose. It shuts out the group as well as others.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  const int read = test::RunAsGroupMember(
      b, 022,
      [&] {
        const int fd = ::open((folder + "标记输出_张三.txt").c_str(), O_RDONLY);
        // Insists on EACCES, since a wrong path would also make the open fail but with another
        // error.
        return fd < 0 && errno == EACCES ? 0 : 1;
      },
      &problem);
  EXPECT_EQ(read, 0) << "another user reads the statistics";
}

}  // namespace
}  // namespace vx

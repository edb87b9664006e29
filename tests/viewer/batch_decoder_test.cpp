// The batch decoder against a stand-in workbench: a window published as "vxSlicora<n>" that
// records the WM_BATCH_PROGRESS posts, the raw volume written beside it, and every way a job
// ends. The last test runs the real program the way the workbench starts it.
#include "viewer/batch_decoder.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/messages.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "shared/messages_exchanged.h"
#include "tests/support/dicom_files.h"
#include "tests/support/leaks_ignored.h"
#include "tests/support/qt_app.h"
#include "tests/support/temp_dir.h"
#include "tests/viewer/fixtures.h"

namespace vx::lite {
namespace {

namespace fs = std::filesystem;
using test::Codec;

constexpr int kId = 7;
constexpr int kSize = 64;
constexpr int kSlices = 6;

struct Got {
  std::uint32_t msg;
  std::uintptr_t w;
  std::intptr_t l;
  bool operator==(const Got&) const = default;
};

// The workbench's main window as far as the decoder sees it.
struct StandInWorkbench : platform::MessageTarget {
  std::vector<Got> got;
  intptr_t OnMessage(std::uint32_t msg, std::uintptr_t w, std::intptr_t l) override {
    got.push_back({msg, w, l});
    return 0;
  }
};

Got State(std::intptr_t l) { return {WM_BATCH_PROGRESS, kId << 16 | kBatchProgressState, l}; }
Got Step(int count, int index) {
  return {WM_BATCH_PROGRESS, kId << 16 | kBatchProgressStep, std::intptr_t{count} << 16 | index};
}
Got Failed(std::intptr_t reason, int index) {
  return {WM_BATCH_PROGRESS, kId << 16 | kBatchProgressFailed,
          std::intptr_t{index < 0 ? kBatchNoFileIndex : index} << 16 | reason};
}

class BatchDecoderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    study_ = new vx::test::TempDir("vx_lite_batch_study_");
    ASSERT_TRUE(test::MakeDemoStudy(study_->Path(), kSize, kSlices));
  }
  static void TearDownTestSuite() {
    delete study_;
    study_ = nullptr;
  }

  void SetUp() override {
    vx::test::App();
    ASSERT_TRUE(dir_.Ok());
    // A window number of this run's own, so parallel runs cannot meet.
    window_ = 20000 + static_cast<int>(::getpid() % 20000);
    program_ = dir_ / "program/";
    temp_ = dir_ / "temp/";
    fs::create_directories(program_);
    // A single user's install, whose file alone names the output folder.
    fs::permissions(program_, fs::perms::owner_all);
    ASSERT_TRUE(platform::Profile(program_ + kSharedConfigName)
                    .WriteString(kBatchJobSection, kTempSavePathKey, temp_));
  }

  // The demo slices compressed into a folder of their own: IM0001.dcm ...
  std::string Series(Codec codec) {
    const std::string folder = dir_ / (std::string(test::CodecName(codec)) + "/");
    fs::create_directories(folder);
    for (int i = 1; i <= kSlices; ++i) {
      const std::string name = platform::Format("IM%04d.dcm", i);
      EXPECT_TRUE(test::Compress(codec, study_->Path() + "CT/" + name, folder + name));
    }
    return folder;
  }

  // A job as the workbench writes it; names in order.
  std::string Job(const std::string& folder, const std::vector<std::string>& names,
                  int fileCount = -1, const std::string& version = kBatchJobVersion,
                  const std::string& id = std::to_string(kId)) {
    // Each job a file of its own: a table of cases holds several at once.
    const std::string path = dir_ / ("vq7_" + std::to_string(++jobs_) + ".ini");
    std::vector<platform::Profile::Write> w = {{kBatchJobSection, "Version", version}};
    if (!id.empty()) w.push_back({kBatchJobSection, "ID", id});
    w.push_back({kBatchJobSection, "FilePath", folder});
    w.push_back({kBatchJobSection, "FileCount",
                 std::to_string(fileCount < 0 ? static_cast<int>(names.size()) : fileCount)});
    for (std::size_t i = 0; i < names.size(); ++i)
      w.push_back({kBatchJobSection, "File" + std::to_string(i), names[i]});
    EXPECT_TRUE(platform::Profile(path).WriteMany(w));
    return path;
  }

  static std::vector<std::string> SliceNames(int n = kSlices) {
    std::vector<std::string> names;
    for (int i = 1; i <= n; ++i) names.push_back(platform::Format("IM%04d.dcm", i));
    return names;
  }

  // Runs the job with the stand-in workbench published; the messages it got.
  std::int32_t RunJob(const std::string& job, std::vector<Got>& got, bool publish = true) {
    StandInWorkbench workbench;
    std::unique_ptr<platform::PublishedWindow> published;
    if (publish) {
      published =
          std::make_unique<platform::PublishedWindow>(WorkbenchWindowTitle(window_), &workbench);
      EXPECT_TRUE(published->Ok());
    }
    BatchDecoder decoder(window_, program_);
    const std::int32_t result = decoder.Run(job);
    // A post returns once the window's thread has the message queued: one turn of the event
    // loop hands over everything the decoder posted.
    vx::test::Pump(20);
    got = workbench.got;
    return result;
  }

  std::string Volume() const { return temp_ + std::to_string(kId) + ".vol"; }

  static vx::test::TempDir* study_;
  vx::test::TempDir dir_{"vx_lite_batch_"};
  int window_ = 0;
  int jobs_ = 0;
  std::string program_, temp_;
};

vx::test::TempDir* BatchDecoderTest::study_ = nullptr;

std::vector<std::uint8_t> ReadAllOf(const std::string& bytes) {
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

// Each syntax's series becomes a volume of the frames the reference tools decode, in job order,
// reported start, each file, end.
TEST_F(BatchDecoderTest, EveryCompressedSeriesBecomesTheVolumeOfItsDecodedFrames) {
  for (const Codec codec : test::kAllCodecs) {
    SCOPED_TRACE(test::CodecName(codec));
    const std::string folder = Series(codec);
    // Job order is slice order, whatever the names: here the reverse.
    std::vector<std::string> names = SliceNames();
    std::reverse(names.begin(), names.end());
    std::vector<std::uint8_t> expected;
    for (const std::string& name : names) {
      const auto frame = test::ReferenceFrame(codec, folder + name, dir_.Path());
      ASSERT_FALSE(frame.empty());
      expected.insert(expected.end(), frame.begin(), frame.end());
    }
    std::vector<Got> got;
    ASSERT_EQ(RunJob(Job(folder, names), got), kBatchDone);
    std::vector<Got> messages = {State(kBatchStateStart)};
    for (int i = 0; i < kSlices; ++i) messages.push_back(Step(kSlices, i));
    messages.push_back(State(kBatchStateEnd));
    EXPECT_EQ(got, messages);
    const std::vector<std::uint8_t> volume = test::ReadBytes(Volume());
    EXPECT_EQ(volume.size(),
              std::size_t{kSlices} * kSize * kSize * (codec == Codec::kJpegBaseline ? 1 : 2));
    EXPECT_EQ(volume, expected);
    struct stat st {};
    ASSERT_EQ(::stat(Volume().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "patient data for our user only";
  }
}

// Multi-frame files as the workbench names their frames (File<i> with Frame<i>, frames of two
// files interleaved as frame numbers sort them): the volume holds each named frame as DCMTK's
// tool decodes it, colour always by pixel (RLE decodes colour by plane), lossless frames equal
// to the samples written.
TEST_F(BatchDecoderTest, EveryNamedFrameOfMultiFrameFilesBecomesAFrameByPixel) {
  struct Case {
    const char* name;
    Codec codec;
    int frames, samples, bits, planar;
    bool lossless;
  } cases[] = {
      {"JPEG lossless grey", Codec::kJpegLossless, 12, 1, 16, 0, true},
      {"JPEG-LS grey", Codec::kJpegLs, 4, 1, 8, 0, true},
      {"RLE grey", Codec::kRle, 3, 1, 16, 0, true},
      {"RLE colour by plane", Codec::kRle, 3, 3, 8, 1, true},
      {"RLE colour by pixel", Codec::kRle, 2, 3, 8, 0, true},
      {"JPEG lossless colour", Codec::kJpegLossless, 3, 3, 8, 0, true},
      {"JPEG baseline colour", Codec::kJpegBaseline, 3, 3, 8, 0, false},
  };
  constexpr int kColumns = 24, kRows = 16;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = dir_ / (std::string("mf_") + test::CodecName(c.codec) +
                                       std::to_string(c.samples) + std::to_string(c.planar) + "/");
    fs::create_directories(folder);
    // Sample k of pixel (x, y) of frame f, by pixel; each frame and file its own picture.
    auto sample = [&](int file, int f, int x, int y, int k) {
      const int v = x * 9 + y * 5 + f * 37 + k * 80 + file * 50;
      return c.bits == 16 ? (v * 13) & 0x0FFF : (c.samples == 3 ? v : v * 3) & 0xFF;
    };
    std::vector<std::vector<std::uint8_t>> byPixel(2), reference(2);
    const std::size_t frameBytes = std::size_t{kColumns} * kRows * c.samples * (c.bits / 8);
    for (int file = 0; file < 2; ++file) {
      test::TestImage image;
      image.columns = kColumns;
      image.rows = kRows;
      image.samples = c.samples;
      image.bitsAllocated = c.bits;
      image.bitsStored = c.bits == 16 ? 12 : 8;
      image.pixelRepresentation = 0;
      image.planarConfiguration = c.planar;
      image.frames = c.frames;
      image.photometric = c.samples == 3 ? "RGB" : "MONOCHROME2";
      auto bytesOf = [&](const std::vector<int>& values) {
        return c.bits == 16 ? test::Words(values)
                            : std::vector<std::uint8_t>(values.begin(), values.end());
      };
      for (int f = 0; f < c.frames; ++f) {
        std::vector<int> pixel, plane;
        for (int y = 0; y < kRows; ++y)
          for (int x = 0; x < kColumns; ++x)
            for (int k = 0; k < c.samples; ++k) pixel.push_back(sample(file, f, x, y, k));
        for (int k = 0; k < c.samples; ++k)
          for (int y = 0; y < kRows; ++y)
            for (int x = 0; x < kColumns; ++x) plane.push_back(sample(file, f, x, y, k));
        const std::vector<std::uint8_t> frame = bytesOf(pixel);
        const std::vector<std::uint8_t> stored = bytesOf(c.planar == 1 ? plane : pixel);
        auto& expectedOfFile = byPixel[static_cast<std::size_t>(file)];
        expectedOfFile.insert(expectedOfFile.end(), frame.begin(), frame.end());
        image.pixels.insert(image.pixels.end(), stored.begin(), stored.end());
      }
      const std::string native = folder + "native" + std::to_string(file) + ".dcm";
      const std::string name = "cine" + std::to_string(file) + ".dcm";
      ASSERT_TRUE(test::WriteDicom(native, image));
      ASSERT_TRUE(test::Compress(c.codec, native, folder + name));
      reference[static_cast<std::size_t>(file)] =
          test::ReferenceFramesByPixel(c.codec, folder + name, dir_.Path());
      ASSERT_EQ(reference[static_cast<std::size_t>(file)].size(), frameBytes * c.frames);
      if (c.lossless) {
        EXPECT_EQ(reference[static_cast<std::size_t>(file)],
                  byPixel[static_cast<std::size_t>(file)])
            << "DCMTK's decode is the samples written";
      }
    }

    // The job: frame f of both files in turn; frame 0 named by its absent key.
    std::vector<platform::Profile::Write> w = {
        {kBatchJobSection, "Version", kBatchJobVersion},
        {kBatchJobSection, "ID", std::to_string(kId)},
        {kBatchJobSection, "FilePath", folder},
        {kBatchJobSection, "FileCount", std::to_string(2 * c.frames)}};
    std::vector<std::uint8_t> expected;
    int entry = 0;
    for (int f = 0; f < c.frames; ++f) {
      for (int file = 0; file < 2; ++file, ++entry) {
        w.push_back({kBatchJobSection, "File" + std::to_string(entry),
                     "cine" + std::to_string(file) + ".dcm"});
        if (f != 0)
          w.push_back({kBatchJobSection, "Frame" + std::to_string(entry), std::to_string(f)});
        const auto& r = reference[static_cast<std::size_t>(file)];
        expected.insert(expected.end(), r.begin() + static_cast<std::ptrdiff_t>(f * frameBytes),
                        r.begin() + static_cast<std::ptrdiff_t>((f + 1) * frameBytes));
      }
    }
    const std::string job = dir_ / "vq7_frames.ini";
    fs::remove(job);
    ASSERT_TRUE(platform::Profile(job).WriteMany(w));
    std::vector<Got> got;
    ASSERT_EQ(RunJob(job, got), kBatchDone);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), State(kBatchStateEnd));
    EXPECT_EQ(got.size(), static_cast<std::size_t>(2 * c.frames + 2));
    EXPECT_EQ(test::ReadBytes(Volume()), expected);

    // A frame the file does not have fails the job at its entry.
    ASSERT_TRUE(
        platform::Profile(job).WriteString(kBatchJobSection, "Frame3", std::to_string(c.frames)));
    ASSERT_EQ(RunJob(job, got), kBatchUnreadable);
    EXPECT_EQ(got.back(), Failed(kBatchFailUnreadable, 3));
    EXPECT_EQ(test::ReadBytes(Volume()), expected) << "a failed job changed the volume there";
  }
}

TEST_F(BatchDecoderTest, JobsThatCannotStartEndWithAReportWhenTheWorkbenchCanBeTold) {
  const std::string folder = Series(Codec::kJpegLossless);
  fs::create_directories(dir_ / "taken/7.vol");  // a folder where the volume would go
  struct Case {
    const char* name;
    std::string job;
    std::string config;  // TempSavePath, or "-" to leave it
    std::int32_t code;
    std::vector<Got> messages;
  };
  const Case cases[] = {
      {"another version",
       Job(folder, SliceNames(), -1, "20211127"),
       "-",
       kBatchBadVersion,
       {State(kBatchStateStart), Failed(kBatchFailBadJob, -1)}},
      {"no folder",
       Job(dir_ / "none/", SliceNames()),
       "-",
       kBatchNoFolder,
       {State(kBatchStateStart), Failed(kBatchFailBadJob, -1)}},
      {"no file path",
       Job("", SliceNames()),
       "-",
       kBatchNoFilePath,
       {State(kBatchStateStart), Failed(kBatchFailBadJob, -1)}},
      {"empty temp path",
       Job(folder, SliceNames()),
       "",
       kBatchNoTempPath,
       {State(kBatchStateStart), Failed(kBatchFailWriteError, -1)}},
      {"volume cannot be made",
       Job(folder, SliceNames()),
       dir_ / "taken/",
       kBatchCannotCreate,
       {State(kBatchStateStart), Failed(kBatchFailWriteError, -1)}},
      // Without a usable ID nobody can be told.
      {"no ID", Job(folder, SliceNames(), -1, kBatchJobVersion, ""), "-", kBatchBadId, {}},
      {"negative ID", Job(folder, SliceNames(), -1, kBatchJobVersion, "-3"), "-", kBatchBadId, {}},
      {"ID beyond 16 bits",
       Job(folder, SliceNames(), -1, kBatchJobVersion, "65536"),
       "-",
       kBatchBadId,
       {}},
      {"no job file", dir_ / "missing.ini", "-", kBatchBadVersion, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(Volume().c_str());
    if (c.config != "-") {
      ASSERT_TRUE(platform::Profile(program_ + kSharedConfigName)
                      .WriteString(kBatchJobSection, kTempSavePathKey, c.config));
    }
    std::vector<Got> got;
    EXPECT_EQ(RunJob(c.job, got), c.code);
    EXPECT_EQ(got, c.messages);
    EXPECT_FALSE(fs::exists(Volume())) << "no volume is made";
    ASSERT_TRUE(platform::Profile(program_ + kSharedConfigName)
                    .WriteString(kBatchJobSection, kTempSavePathKey, temp_));
  }
  // No workbench window: nobody to tell, nothing posted anywhere.
  std::vector<Got> got;
  EXPECT_EQ(RunJob(Job(folder, SliceNames()), got, false), kBatchNoWindow);
}

// A damaged frame among good ones (cut short and closed with an end marker, a stream that
// describes 48 rows where Rows says 64... , an RLE segment cut or garbled) decodes without an
// error from the toolkit; the job still ends with a report naming the file, never as done.
TEST_F(BatchDecoderTest, DamagedFramesEndTheJobWithAReportNamingTheFile) {
  using Bytes = std::vector<std::uint8_t>;
  struct Case {
    const char* name;
    Codec codec;
    std::function<void(Bytes&)> damage;
  };
  const auto fewerRows = [](Bytes& s) {
    for (const std::uint8_t sof : {0xC0, 0xC1, 0xC3}) {
      if (const std::size_t at = test::MarkerAt(s, sof); at != 0) {
        const unsigned rows = s[at + 5] << 8 | s[at + 6];
        const unsigned fewer = rows * 3 / 4;
        s[at + 5] = static_cast<std::uint8_t>(fewer >> 8);
        s[at + 6] = static_cast<std::uint8_t>(fewer & 0xFF);
        return;
      }
    }
  };
  const Case cases[] = {
      {"baseline cut at 60 %", Codec::kJpegBaseline, test::CutScanShort},
      {"lossless cut at 60 %", Codec::kJpegLossless, test::CutScanShort},
      {"baseline stream of fewer rows", Codec::kJpegBaseline, fewerRows},
      {"lossless stream of fewer rows", Codec::kJpegLossless, fewerRows},
      {"RLE cut at half", Codec::kRle, [](Bytes& s) { s.resize(s.size() / 2); }},
      {"baseline with 64 bytes garbled mid-stream", Codec::kJpegBaseline,
       [](Bytes& s) {
         const std::size_t scan = test::MarkerAt(s, 0xDA);
         const std::size_t at = scan + (s.size() - scan) / 2;
         for (std::size_t i = 0; i < 64; ++i) s[at + i] = i % 2 ? 0xD3 : 0xFF;
       }},
  };
  std::map<Codec, std::string> folders;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!folders.count(c.codec)) folders[c.codec] = Series(c.codec);
    const std::string folder = folders[c.codec];
    const std::vector<std::string> names = SliceNames();
    const std::string damaged = "damaged.dcm";
    ASSERT_TRUE(test::DamageFirstFragment(folder + names[1], folder + damaged, c.damage));
    std::remove(Volume().c_str());
    std::vector<Got> got;
    EXPECT_EQ(RunJob(Job(folder, {names[0], damaged, names[2]}), got), kBatchUnreadable);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), Failed(kBatchFailUnreadable, 1));
    EXPECT_FALSE(fs::exists(Volume())) << "no volume is made";
    // The same series whole is done.
    EXPECT_EQ(RunJob(Job(folder, names), got), kBatchDone);
  }
}

// A file that is missing, unreadable (DCMTK throwing on it included) or of another size ends the
// job with a report naming it; the frames written so far are dropped, and no end message comes.
TEST_F(BatchDecoderTest, FailuresAmongTheFilesEndTheJobWithAReportNamingTheFile) {
  const std::string folder = Series(Codec::kJpegLossless);
  test::WriteBytes(folder + "text.dcm", std::vector<std::uint8_t>(400, 'x'));
  test::TestImage small;
  small.rows = small.columns = 32;
  small.pixels = std::vector<std::uint8_t>(32 * 32 * 2, 1);
  ASSERT_TRUE(test::WriteDicom(folder + "small.dcm", small));
  test::TestImage empty;
  empty.rows = empty.columns = kSize;
  ASSERT_TRUE(test::WriteDicom(folder + "nopixels.dcm", empty));
  ASSERT_TRUE(test::WriteBytes(folder + "dicomdir.dcm", test::DicomDirWithRunawayRecordType()));
  const std::vector<std::string> three = SliceNames(3);
  constexpr char kToolkitThrows[] = "the toolkit throws";

  struct Case {
    const char* name;
    std::vector<std::string> names;
    int fileCount;
    std::int32_t code;
    std::intptr_t reason;
    int index;
  };
  const Case cases[] = {
      {"a file not there",
       {three[0], "gone.dcm", three[2]},
       3,
       kBatchFileMissing,
       kBatchFailFileMissing,
       1},
      {"not DICOM", {three[0], three[1], "text.dcm"}, 3, kBatchUnreadable, kBatchFailUnreadable, 2},
      {"no pixels", {three[0], "nopixels.dcm"}, 2, kBatchUnreadable, kBatchFailUnreadable, 1},
      {kToolkitThrows,
       {three[0], "dicomdir.dcm", three[2]},
       3,
       kBatchUnreadable,
       kBatchFailUnreadable,
       1},
      {"another size",
       {three[0], three[1], "small.dcm"},
       3,
       kBatchWrongSize,
       kBatchFailWrongSize,
       2},
      {"fewer files than FileCount",
       {three[0], three[1]},
       3,
       kBatchFileMissing,
       kBatchFailFileMissing,
       2},
      {"more files than FileCount", three, 2, kBatchTooManyFiles, kBatchFailBadJob, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Got> got;
    {
      // DCMTK loses the record it throws on (see LeaksIgnored).
      std::optional<vx::test::LeaksIgnored> dcmtkLosesTheRecord;
      if (std::string(c.name) == kToolkitThrows) dcmtkLosesTheRecord.emplace();
      EXPECT_EQ(RunJob(Job(folder, c.names, c.fileCount), got), c.code);
    }
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.front(), State(kBatchStateStart));
    EXPECT_EQ(got.back(), Failed(c.reason, c.index));
    const int steps = std::min(c.index, static_cast<int>(c.names.size()));
    EXPECT_EQ(got.size(), static_cast<std::size_t>(steps + 2)) << "start, the steps, the report";
    for (int i = 0; i < steps && i + 1 < static_cast<int>(got.size()); ++i) {
      EXPECT_EQ(got[static_cast<std::size_t>(i) + 1], Step(c.fileCount, i));
    }
    EXPECT_FALSE(fs::exists(Volume())) << "a partial series was put at the volume's name";
  }
}

// The volume is a new file put at its name once whole: a reader of the file already there (the
// workbench reading an earlier decode) keeps reading those bytes, never a volume half written
// over them, and a job that fails leaves that file as it was.
TEST_F(BatchDecoderTest, TheVolumeReplacesTheFileAtItsNameWholeAndNeverWritesIntoIt) {
  const std::string folder = Series(Codec::kJpegLossless);
  fs::create_directories(temp_);
  const std::vector<std::uint8_t> old(100, 0x5A);
  ASSERT_TRUE(test::WriteBytes(Volume(), old));
  const platform::OpenedFile reader = platform::OpenRegularFile(Volume());
  ASSERT_TRUE(reader.fd);

  std::vector<Got> got;
  ASSERT_EQ(RunJob(Job(folder, {SliceNames(3)[0], "gone.dcm"}, 2), got), kBatchFileMissing);
  EXPECT_EQ(test::ReadBytes(Volume()), old) << "a failed job changed the file at the name";

  ASSERT_EQ(RunJob(Job(folder, SliceNames()), got), kBatchDone);
  std::vector<std::uint8_t> seen(200);
  const ssize_t n = ::pread(reader.fd.Get(), seen.data(), seen.size(), 0);
  seen.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  EXPECT_EQ(seen, old) << "the decoder wrote into the file a reader had open";
  EXPECT_EQ(test::ReadBytes(Volume()).size(), std::size_t{kSlices} * kSize * kSize * 2);
  struct stat st {};
  ASSERT_EQ(::stat(Volume().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "patient data for our user only";
}

// A disk that fills up: the write fails, and the workbench hears of it instead of waiting.
TEST_F(BatchDecoderTest, AFailedWriteEndsTheJobWithAReport) {
  const std::string folder = Series(Codec::kJpegLossless);
  const std::string job = Job(folder, SliceNames());
  std::vector<Got> got;
  // Room for a frame and a half: the second frame's write fails (EFBIG, its signal ignored).
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto previous = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limited = saved;
  limited.rlim_cur = kSize * kSize * 2 * 3 / 2;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  const std::int32_t result = RunJob(job, got);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, previous);
  EXPECT_EQ(result, kBatchWriteFailed);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[1], Step(kSlices, 0));
  EXPECT_EQ(got[2], Failed(kBatchFailWriteError, 1));
}

TEST_F(BatchDecoderTest, FolderWithoutTrailingSlashAndTheWorkbenchsDefaultTempFolder) {
  const std::string folder = Series(Codec::kRle);
  ASSERT_TRUE(platform::Profile(program_ + kSharedConfigName)
                  .WriteString(kBatchJobSection, kTempSavePathKey, std::nullopt));
  const char* saved = std::getenv("XDG_DATA_HOME");
  const std::string savedValue = saved ? saved : "";
  setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
  std::vector<Got> got;
  EXPECT_EQ(RunJob(Job(folder.substr(0, folder.size() - 1), SliceNames(2)), got), kBatchDone);
  if (saved) {
    setenv("XDG_DATA_HOME", savedValue.c_str(), 1);
  } else {
    unsetenv("XDG_DATA_HOME");
  }
  EXPECT_EQ(got.back(), State(kBatchStateEnd));
  EXPECT_EQ(fs::file_size(dir_ / "data/vxsuite/vxTempData/7.vol"), 2u * kSize * kSize * 2);
}

// A job naming its workbench copy's own folder is decoded there: the volume of the same ID in
// the configuration's folder, which another copy may be filling or reading, is never touched.
TEST_F(BatchDecoderTest, AJobNamingItsFolderIsDecodedThereAndNoOtherVolumeIsTouched) {
  const std::string folder = Series(Codec::kRle);
  const std::string own = dir_ / "temp/run-1-0123456789abcdef/";
  fs::create_directories(own);
  const std::vector<std::uint8_t> others(100, 0x5A);
  test::WriteBytes(Volume(), others);
  const std::string job = Job(folder, SliceNames(2));
  ASSERT_TRUE(platform::Profile(job).WriteString(kBatchJobSection, kTempSavePathKey, own));
  std::vector<Got> got;
  EXPECT_EQ(RunJob(job, got), kBatchDone);
  EXPECT_EQ(got.back(), State(kBatchStateEnd));
  EXPECT_EQ(fs::file_size(own + std::to_string(kId) + ".vol"), 2u * kSize * kSize * 2);
  EXPECT_EQ(test::ReadBytes(Volume()), others) << "another copy's volume was written into";
}

// The program itself, started as the workbench starts it: a job file and a window number. It
// runs from a program folder of its own, whose configuration names the output folder.
TEST_F(BatchDecoderTest, TheProgramDecodesAJobAsTheWorkbenchStartsIt) {
  const std::string folder = Series(Codec::kJpeg2000);
  const std::string program = program_ + "vxLitescope";
  fs::copy_file(VX_LITESCOPE, program);
  std::vector<std::uint8_t> expected;
  for (const std::string& name : SliceNames()) {
    const auto frame = test::ReferenceFrame(Codec::kJpeg2000, folder + name, dir_.Path());
    expected.insert(expected.end(), frame.begin(), frame.end());
  }
  StandInWorkbench workbench;
  platform::PublishedWindow published(WorkbenchWindowTitle(window_), &workbench);
  ASSERT_TRUE(published.Ok());
  ASSERT_EQ(test::Run({program, Job(folder, SliceNames()), std::to_string(window_)}), 0);
  vx::test::Pump(20);
  ASSERT_EQ(workbench.got.size(), static_cast<std::size_t>(kSlices + 2));
  EXPECT_EQ(workbench.got.front(), State(kBatchStateStart));
  EXPECT_EQ(workbench.got.back(), State(kBatchStateEnd));
  EXPECT_EQ(test::ReadBytes(Volume()), expected);

  // A window number that is not a number looks for "vxSlicora0": nobody here.
  workbench.got.clear();
  std::remove(Volume().c_str());
  ASSERT_EQ(test::Run({program, Job(folder, SliceNames()), "abc"}), 0);
  vx::test::Pump(20);
  EXPECT_TRUE(workbench.got.empty());
  EXPECT_FALSE(fs::exists(Volume())) << "the window is looked for before the volume is made";
}

// ---- memory ----------------------------------------------------------------------------------

// An RLE file of `frames` 1024 x 1024 frames of 16-bit samples, every sample `value`: 2 MiB a
// frame decoded, 32 KiB compressed (each byte plane one run of 128 after another).
std::string ConstantRleFile(int frames, std::uint16_t value) {
  constexpr int kSide = 1024;
  std::string plane[2];
  for (int k = 0; k < 2; ++k)
    for (int run = 0; run < kSide * kSide / 128; ++run)
      plane[k] += {'\x81', static_cast<char>(k == 0 ? value >> 8 : value & 0xFF)};
  std::string header = vx::test::U32(2) + vx::test::U32(64) +
                       vx::test::U32(static_cast<std::uint32_t>(64 + plane[0].size()));
  header.resize(64, '\0');
  const std::string fragment = header + plane[0] + plane[1];
  using vx::test::El;
  using vx::test::Us;
  std::string b =
      std::string(128, '\0') + "DICM" + El(0x0002, 0x0010, "UI", "1.2.840.10008.1.2.5") +
      El(0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.7") +
      El(0x0008, 0x0018, "UI", "1.2.826.0.1.3680043.9.7.3." + std::to_string(value)) +
      El(0x0008, 0x0060, "CS", "OT") + Us(0x0028, 0x0002, 1) +
      El(0x0028, 0x0004, "CS", "MONOCHROME2") + El(0x0028, 0x0008, "IS", std::to_string(frames)) +
      Us(0x0028, 0x0010, kSide) + Us(0x0028, 0x0011, kSide) + Us(0x0028, 0x0100, 16) +
      Us(0x0028, 0x0101, 16) + Us(0x0028, 0x0102, 15) + Us(0x0028, 0x0103, 0) +
      vx::test::U16(0x7FE0) + vx::test::U16(0x0010) + "OB" + std::string(2, '\0') +
      vx::test::U32(0xFFFFFFFF) + vx::test::Item(0xE000, "");
  for (int f = 0; f < frames; ++f) b += vx::test::Item(0xE000, fragment);
  return b + vx::test::Item(0xE0DD, "");
}

// The program run as the workbench starts it, with its data (heap and mappings) limited to
// `limitMiB`; its messages to the stand-in workbench.
std::vector<Got> RunLimited(const std::string& program, const std::string& job, int window,
                            int limitMiB) {
  StandInWorkbench workbench;
  platform::PublishedWindow published(WorkbenchWindowTitle(window), &workbench);
  EXPECT_TRUE(published.Ok());
  test::Run({"/bin/sh", "-c", "ulimit -d " + std::to_string(limitMiB * 1024) + " && exec \"$@\"",
             "sh", program, job, std::to_string(window)});
  vx::test::Pump(20);
  return workbench.got;
}

// Two cine loops of 256 MiB decoded each, their frames named interleaved as the workbench sorts
// them by frame number: with room for one decoded file and not two, the job is done, since each
// file is let go once its frames are written; with room for none, memory running out ends the
// job with a report saying so, never without a word.
TEST_F(BatchDecoderTest, OneDecodedFileAtATimeAndMemoryRunningOutIsReported) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' own mappings do not fit a data limit";
#endif
  const std::string folder = dir_ / "loops/";
  fs::create_directories(folder);
  constexpr int kFrames = 128;
  ASSERT_TRUE(test::WriteBytes(folder + "a.dcm", ReadAllOf(ConstantRleFile(kFrames, 0x1234))));
  ASSERT_TRUE(test::WriteBytes(folder + "b.dcm", ReadAllOf(ConstantRleFile(kFrames, 0x0567))));
  const std::string program = program_ + "vxLitescope";
  fs::copy_file(VX_LITESCOPE, program);
  const std::string job = dir_ / "vq7_loops.ini";
  ASSERT_TRUE(platform::Profile(job).WriteMany({{kBatchJobSection, "Version", kBatchJobVersion},
                                                {kBatchJobSection, "ID", std::to_string(kId)},
                                                {kBatchJobSection, "FilePath", folder},
                                                {kBatchJobSection, "FileCount", "4"},
                                                {kBatchJobSection, "File0", "a.dcm"},
                                                {kBatchJobSection, "File1", "b.dcm"},
                                                {kBatchJobSection, "File2", "a.dcm"},
                                                {kBatchJobSection, "Frame2", "127"},
                                                {kBatchJobSection, "File3", "b.dcm"},
                                                {kBatchJobSection, "Frame3", "127"}}));

  std::vector<Got> got = RunLimited(program, job, window_, 384);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back(), State(kBatchStateEnd));
  EXPECT_EQ(got.size(), 6u);
  std::vector<std::uint8_t> expected;
  for (const std::uint16_t value : {0x1234, 0x0567, 0x1234, 0x0567})
    for (int i = 0; i < 1024 * 1024; ++i) {
      expected.push_back(static_cast<std::uint8_t>(value & 0xFF));
      expected.push_back(static_cast<std::uint8_t>(value >> 8));
    }
  EXPECT_TRUE(test::ReadBytes(Volume()) == expected) << "the volume holds the four frames";

  got = RunLimited(program, job, window_, 128);
  EXPECT_EQ(got, (std::vector<Got>{State(kBatchStateStart), Failed(kBatchFailNoMemory, 0)}));
  EXPECT_TRUE(test::ReadBytes(Volume()) == expected) << "a failed job changed the volume there";
}

// A job longer than the 16 bits of a step's halves: count and index scaled into them, so the
// bar moves from its start to its end; shorter jobs as they are.
TEST(BatchStepTest, CountAndIndexFitTheirSixteenBits) {
  const struct {
    std::int64_t count, index;
    std::intptr_t count16, index16;
  } cases[] = {
      {6, 0, 6, 0},
      {6, 5, 6, 5},
      {65535, 65534, 65535, 65534},
      {70000, 0, 65535, 0},
      {70000, 35000, 65535, 32767},
      {70000, 69999, 65535, 65534},
      {0, 3, 0, 3},  // no FileCount: the index alone
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + " " + std::to_string(c.index));
    const std::intptr_t l = BatchStepParam(c.count, c.index);
    EXPECT_EQ(l >> 16, c.count16);
    EXPECT_EQ(l & 0xFFFF, c.index16);
  }
}

TEST(BatchWindowNumberTest, DecimalOrZero) {
  EXPECT_EQ(ParseWindowNumber("1234"), 1234);
  EXPECT_EQ(ParseWindowNumber("abc"), 0);
  EXPECT_EQ(ParseWindowNumber(""), 0);
  EXPECT_EQ(ParseWindowNumber("-5"), -5);
}

}  // namespace
}  // namespace vx::lite

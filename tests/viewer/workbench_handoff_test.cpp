// The hand-off end to end with the real programs under the X server: the workbench, started as
// the launcher starts it with an exchange file naming a JPEG-compressed or RLE series (one run
// for each syntax the workbench leaves to vxLitescope), writes the batch
// job and starts vxLitescope from its program folder; vxLitescope decodes the series into the
// series' raw volume and tells the workbench, which reloads the series and shows its pixels.
//
// The programs run from a program folder of the test's own (their shared configuration names the
// temporary folder, the terms count as accepted), with a user data folder of its own.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScreen>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/profile.h"
#include "platform/text.h"
#include "tests/support/qt_app.h"
#include "tests/support/screenshot.h"
#include "tests/support/temp_dir.h"
#include "tests/viewer/fixtures.h"
#include "viewer/batch_decoder.h"

namespace vx::lite {
namespace {

namespace fs = std::filesystem;
using test::Codec;

constexpr int kSize = 64;
constexpr int kSlices = 6;
// The exchange file's version, as the workbench's start-up accepts it.
constexpr char kExchangeVersion[] = "20210606";

// Pure white pixels of the screen: the demo head's skull, once a thumbnail shows the decoded
// series (the placeholder of undecoded pixels is a grey box with a line of text).
int WhitePixels(const QImage& image) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) n += (image.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF;
  return n;
}

class WorkbenchHandoffTest : public ::testing::TestWithParam<Codec> {
 protected:
  void SetUp() override {
    vx::test::App();
    ASSERT_TRUE(dir_.Ok());
    bin_ = dir_ / "bin/";
    temp_ = dir_ / "temp/";
    fs::create_directories(bin_);
    fs::create_directories(temp_);
    // The program folder: the two programs and the data files beside the built ones.
    for (const auto& entry : fs::directory_iterator(fs::path(VX_WORKBENCH).parent_path())) {
      if (!entry.is_regular_file()) continue;
      const auto perms = entry.status().permissions();
      if ((perms & fs::perms::owner_exec) != fs::perms::none) continue;  // other programs
      fs::copy_file(entry.path(), bin_ + entry.path().filename().string());
    }
    fs::copy_file(VX_WORKBENCH, bin_ + "vxSlicora64");
    fs::copy_file(VX_LITESCOPE, bin_ + "vxLitescope");
    const std::string config = bin_ + kSharedConfigName;
    std::remove(config.c_str());
    ASSERT_TRUE(platform::Profile(config).WriteMany({{"Voxamo", "RunMore", "1"},
                                                     {"Voxamo", "TempSavePath", temp_},
                                                     {"DataInfo", "LicenceNotShow", "1"}}));
  }

  void TearDown() override {
    if (workbench_.state() != QProcess::NotRunning) {
      workbench_.kill();
      workbench_.waitForFinished(5000);
    }
  }

  vx::test::TempDir dir_{"vx_lite_handoff_"};
  std::string bin_, temp_;
  QProcess workbench_;
};

TEST_P(WorkbenchHandoffTest, TheSeriesComesBackWithTheReferencePixels) {
  const Codec codec = GetParam();
  ASSERT_TRUE(test::MakeDemoStudy(dir_ / "demo", kSize, kSlices));
  const std::string series = dir_ / "series/";
  fs::create_directories(series);
  std::vector<std::string> names;
  for (int i = 1; i <= kSlices; ++i) {
    names.push_back(platform::Format("IM%04d.dcm", i));
    ASSERT_TRUE(test::Compress(codec, dir_ / ("demo/CT/" + names.back()), series + names.back()));
  }
  const std::string exchange = dir_ / "exchange.ini";
  std::vector<platform::Profile::Write> w = {{"Voxamo", "Version", kExchangeVersion},
                                             {"Voxamo", "Path", series}};
  for (int i = 0; i < kSlices; ++i)
    w.push_back({"Voxamo", "File_" + std::to_string(i), names[static_cast<std::size_t>(i)]});
  ASSERT_TRUE(platform::Profile(exchange).WriteMany(w));

  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_DATA_HOME", QString::fromStdString(dir_ / "data"));
  env.insert("QT_QPA_PLATFORM", "xcb");
  workbench_.setProcessEnvironment(env);
  workbench_.setProcessChannelMode(QProcess::ForwardedChannels);
  workbench_.start(QString::fromStdString(bin_ + "vxSlicora64"),
                   {"VxGate", QString::fromStdString(exchange)});
  ASSERT_TRUE(workbench_.waitForStarted(10000));

  // The job and the volume: frame i of the volume is file i of the job, as dcmdjpeg decodes it.
  std::string job, volume;
  std::vector<std::uint8_t> expected;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline && expected.empty()) {
    vx::test::Pump(100);
    // The workbench's files are in its own folder inside the temporary folder.
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(temp_, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      const fs::directory_entry& entry = *it;
      const std::string name = entry.path().filename().string();
      if (name.rfind("vq", 0) != 0 || entry.path().extension() != ".ini") continue;
      const platform::ProfileSnapshot snapshot(entry.path().string());
      if (snapshot.GetInt("Voxamo", "FileCount", 0) != kSlices) continue;
      job = entry.path().string();
      // The decoder's own file, in the folder the job names.
      std::string folder = snapshot.GetString("Voxamo", "TempSavePath", "");
      if (!folder.empty() && folder.back() != '/') folder += '/';
      volume = folder + std::to_string(snapshot.GetInt("Voxamo", "ID", -1)) + ".vol";
      for (int i = 0; i < kSlices; ++i) {
        const std::string file = snapshot.GetString("Voxamo", "File" + std::to_string(i), "");
        const auto frame = test::ReferenceFrame(codec, series + file, dir_.Path());
        expected.insert(expected.end(), frame.begin(), frame.end());
      }
    }
  }
  ASSERT_FALSE(job.empty()) << "the workbench wrote no batch job";
  // 16-bit samples, or 8-bit ones for baseline JPEG.
  const std::size_t bytesPerSample = codec == Codec::kJpegBaseline ? 1 : 2;
  ASSERT_EQ(expected.size(), std::size_t{kSlices} * kSize * kSize * bytesPerSample);
  std::vector<std::uint8_t> written;
  while (std::chrono::steady_clock::now() < deadline && written != expected) {
    vx::test::Pump(100);
    written = test::ReadBytes(volume);
  }
  EXPECT_EQ(written, expected) << "the volume vxLitescope wrote for the workbench";

  // The workbench reloads the series at the end message: its thumbnail shows the head.
  QImage screen;
  int white = 0;
  while (std::chrono::steady_clock::now() < deadline && white < 500) {
    vx::test::Pump(200);
    screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    white = WhitePixels(screen);
  }
  screen.save(QString::fromStdString(vx::test::ScreenshotDir() + "litescope_handoff_" +
                                     test::CodecName(codec) + ".png"));
  EXPECT_GE(white, 500) << "the decoded thumbnail shows the skull";
  EXPECT_EQ(workbench_.state(), QProcess::Running);
}

// JPEG 2000 is decoded by the workbench's own reader and never handed on.
INSTANTIATE_TEST_SUITE_P(HandedOn, WorkbenchHandoffTest,
                         ::testing::Values(Codec::kJpegLossless, Codec::kJpegBaseline,
                                           Codec::kJpegLs, Codec::kRle),
                         [](const ::testing::TestParamInfo<Codec>& info) {
                           return std::string(test::CodecName(info.param));
                         });

}  // namespace
}  // namespace vx::lite

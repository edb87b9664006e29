// A JPEG lossless series as a user takes it to the 3D workstation: decoded by the simple viewer
// once it is loaded, then another compressed file arrives (any load ends by handing its compressed
// series to the decoder) and "高级应用" is pressed while that file is being decoded. The series is
// the head end bright and the feet dim, so the pictures tell its ends apart:
//   - the workstation's coronal view shows the head (bright) above the feet (dim);
//   - the workbench's thumbnail of the series shows the same frame as before the second load, not
//     its mirror slice's.
#include <sys/stat.h>
#include <unistd.h>

#include <QImage>
#include <QRect>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/support/another_user.h"
#include "tests/support/dicom_files.h"
#include "tests/support/journey.h"
#include "tests/support/journey_paths.h"
#include "tests/support/receive_sender.h"
#include "tests/support/screen_reading.h"

namespace vx::test::journey {
namespace {

using std::chrono::seconds;

constexpr char kPatient[] = "HEAD^FEET";
constexpr int kSide = 512;
constexpr int kSlices = 48;
// Stored values of the head half and of the feet half; the files' window (500 / 1000) shows the
// first white and the second dark grey.
constexpr int kHeadValue = 1000, kFeetValue = 100;

// One slice of a CT series of ours: uniform value, slice i at z = 20 i mm (the head end at the
// largest z, patient head first supine).
std::string Slice(const std::string& series, int instance, int z, int value, int side) {
  std::string pixels;
  pixels.reserve(std::size_t(side) * side * 2);
  for (int k = 0; k < side * side; ++k) pixels += U16(static_cast<std::uint16_t>(value));
  std::string b = std::string(128, '\0') + "DICM" + El(0x0002, 0x0010, "UI", "1.2.840.10008.1.2.1");
  b += El(0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.2");
  b += El(0x0008, 0x0018, "UI", series + "." + std::to_string(instance));
  b += El(0x0008, 0x0060, "CS", "CT") + El(0x0010, 0x0010, "PN", kPatient);
  b += El(0x0010, 0x0020, "LO", "HF0001") + El(0x0018, 0x0050, "DS", "20");
  b += El(0x0018, 0x5100, "CS", "HFS");
  b += El(0x0020, 0x000D, "UI", "1.2.826.0.1.3680043.9.7.88.1");
  b += El(0x0020, 0x000E, "UI", series) + El(0x0020, 0x0013, "IS", std::to_string(instance));
  b += El(0x0020, 0x0032, "DS", "0\\0\\" + std::to_string(z));
  b += El(0x0020, 0x0037, "DS", "1\\0\\0\\0\\1\\0");
  b += Us(0x0028, 0x0002, 1) + El(0x0028, 0x0004, "CS", "MONOCHROME2");
  b += Us(0x0028, 0x0010, side) + Us(0x0028, 0x0011, side) + El(0x0028, 0x0030, "DS", "1.5\\1.5");
  b += Us(0x0028, 0x0100, 16) + Us(0x0028, 0x0101, 16) + Us(0x0028, 0x0102, 15) +
       Us(0x0028, 0x0103, 1);
  b += El(0x0028, 0x1050, "DS", "500") + El(0x0028, 0x1051, "DS", "1000");
  b += El(0x0028, 0x1052, "DS", "0") + El(0x0028, 0x1053, "DS", "1");
  return b + El(0x7FE0, 0x0010, "OW", pixels);
}

// The running simple viewers of the program folder, by pid.
std::set<int> Decoders(const std::string& programFolder) {
  return RunningProcessesOf(programFolder + "vxLitescope");
}

// The batch jobs ("vq<id>.ini") the workbench wrote anywhere under the folder: one for each
// series it handed to the simple viewer.
int BatchJobs(const std::string& folder) {
  int jobs = 0;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.rfind("vq", 0) == 0 && it->path().extension() == ".ini") ++jobs;
  }
  return jobs;
}

double MeanGrey(const QImage& image) {
  if (image.isNull() || image.width() == 0 || image.height() == 0) return 0;
  double sum = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) sum += qGray(image.pixel(x, y));
  return sum / (double(image.width()) * image.height());
}

// The first thumbnail's picture (journey_paths.cpp clicks at 130 x 220 into the window), inside
// the texts of its corners.
QRect FirstThumbnail(const Desktop::Window& main) {
  return QRect(main.x + 60, main.y + 150, 160, 140);
}

class DecodedHandOffJourney : public JourneyTest {
 protected:
  std::string Folder() { return suite().DataFolder() + "handoff/"; }
  bool Tool(const std::string& command) {
    return std::system((command + " >>" + Folder() + "tool.log 2>&1").c_str()) == 0;
  }
  // A JPEG lossless file made by DCMTK's dcmcjpeg from our native slice.
  bool Compressed(const std::string& folder, const std::string& name, const std::string& bytes) {
    const std::string native = WriteDicomFile(folder, name + ".native", bytes);
    const bool made = Tool("dcmcjpeg " + native + " " + folder + name);
    std::filesystem::remove(native);
    return made;
  }
};

TEST_F(DecodedHandOffJourney, TheWorkstationAndTheWorkbenchShowTheSeriesTheRightWayUp) {
  const std::string series = "1.2.826.0.1.3680043.9.7.88.2";
  std::vector<std::string> names;
  for (int i = 0; i < kSlices; ++i) {
    const std::string name = "s" + std::to_string(i) + ".dcm";
    ASSERT_TRUE(Compressed(
        Folder(), name,
        Slice(series, i + 1, 20 * i, i >= kSlices / 2 ? kHeadValue : kFeetValue, kSide)));
    names.push_back(name);
  }
  // The file that arrives later: one slice of another series, compressed as well.
  const std::string received = Folder() + "received/";
  ASSERT_TRUE(
      Compressed(received, "r0.dcm", Slice("1.2.826.0.1.3680043.9.7.88.3", 1, 0, kHeadValue, 64)));
  ASSERT_TRUE(Suite::WriteIni(suite().SharedIni(), "Voxamo", "AccpetFileSavePath", received));
  ASSERT_TRUE(SetProductMode(suite(), 0));

  const std::string exchange = Folder() + "exchange.ini";
  ASSERT_TRUE(WriteExchangeFile(exchange, Folder(), names));
  std::optional<Workbench> wb = StartWorkbench(desktop(), suite(), exchange);
  ASSERT_TRUE(wb);
  // Decoded: the thumbnail shows a picture of one of the two values, not the placeholder, and
  // the decoder is gone.
  double first = 0;
  ASSERT_TRUE(desktop().WaitUntil(
      [&] {
        first = MeanGrey(desktop().Grab(FirstThumbnail(wb->window)));
        return Decoders(suite().ProgramFolder()).empty() && (first > 200 || first < 60);
      },
      seconds(90)))
      << "the series was never decoded: thumbnail grey " << first;
  ASSERT_TRUE(ChooseFirstSeries(desktop(), *wb));
  desktop().Settle();
  first = MeanGrey(desktop().Grab(FirstThumbnail(wb->window)));
  desktop().SaveScreenshot("decoded-handoff-first");

  // The other file arrives; "高级应用" is pressed the moment the load hands it to the decoder.
  std::string root = suite().Home();
  root.resize(root.size() - std::string("home/").size());
  ASSERT_EQ(BatchJobs(root), 1);
  const platform::RemoteWindow window = ReachWorkbench(suite(), wb->window.title);
  ASSERT_TRUE(window.Valid());
  ASSERT_EQ(AnnounceReceived(window, "r0.dcm"), std::optional<std::intptr_t>(1));
  ASSERT_TRUE(desktop().WaitUntil([&] { return BatchJobs(root) >= 2; }, seconds(60)))
      << "the received file was never handed to the decoder";
  std::optional<Desktop::Window> tridex = OpenWorkstation(desktop(), *wb);
  ASSERT_TRUE(tridex);
  std::string why;
  ASSERT_TRUE(WaitForRenderedViews(desktop(), *tridex, seconds(60), &why)) << why;
  ASSERT_TRUE(desktop().WaitUntil(
      [&] {
        tridex = desktop().Refresh(tridex->id);
        return tridex && tridex->title.find(kPatient) != std::string::npos;
      },
      seconds(90)))
      << "the workstation never showed the series";
  // Every decode over, and the workbench's answers to their ends drawn.
  ASSERT_TRUE(
      desktop().WaitUntil([&] { return Decoders(suite().ProgramFolder()).empty(); }, seconds(60)));
  desktop().Settle();
  tridex = desktop().Refresh(tridex->id);
  ASSERT_TRUE(tridex);
  desktop().SaveScreenshot("decoded-handoff-workstation");

  // The coronal view: its upper half holds the head end (bright), its lower half the feet.
  const auto [cx, cy] = BasicViewCentre(*tridex, 3);
  const int halfW = (tridex->width - kBasicPanelWidth - 4) / 4 - 8;
  const int halfH = (tridex->height - 8) / 4 - 8;
  const double upper = MeanGrey(desktop().Grab(QRect(cx - halfW, cy - halfH, 2 * halfW, halfH)));
  const double lower = MeanGrey(desktop().Grab(QRect(cx - halfW, cy, 2 * halfW, halfH)));
  EXPECT_GT(upper, 2 * lower) << "the head is not at the top of the coronal view: upper " << upper
                              << ", lower " << lower;

  // The workbench, once the workstation is closed, still shows the frame it showed, not its
  // mirror slice's.
  const std::vector<Desktop::Window> open = desktop().Windows();
  desktop().Key("alt+F4");
  // It asks whether to quit ("退出基础三维?"); its default answer is yes.
  bool answered = false;
  ASSERT_TRUE(desktop().WaitUntil(
      [&] {
        if (!desktop().Refresh(tridex->id)) return true;
        for (const Desktop::Window& w : desktop().Windows()) {
          const bool old = std::any_of(open.begin(), open.end(),
                                       [&](const Desktop::Window& b) { return b.id == w.id; });
          if (!old && !answered && w.viewable && w.pid == tridex->pid) {
            desktop().Settle();
            desktop().Key("Return");
            answered = true;
          }
        }
        return false;
      },
      seconds(30)))
      << "the workstation did not close";
  desktop().Settle();
  const double after = MeanGrey(desktop().Grab(FirstThumbnail(wb->window)));
  desktop().SaveScreenshot("decoded-handoff-workbench");
  EXPECT_NEAR(after, first, 20) << "the series' thumbnail changed from " << first << " to "
                                << after;
}

// A colour series: "高级应用" says why it cannot be shown in 3D, and no workstation starts to show
// its samples as noise.
TEST_F(DecodedHandOffJourney, AColourSeriesIsRefusedSayingWhy) {
  const std::string series = "1.2.826.0.1.3680043.9.7.88.4";
  std::filesystem::create_directories(Folder());  // the tools' log
  std::vector<std::string> names;
  for (int i = 0; i < 4; ++i) {
    std::string b =
        std::string(128, '\0') + "DICM" + El(0x0002, 0x0010, "UI", "1.2.840.10008.1.2.1");
    b += El(0x0008, 0x0060, "CS", "US") + El(0x0010, 0x0010, "PN", "COLOUR^SERIES");
    b += El(0x0020, 0x000E, "UI", series) + El(0x0020, 0x0013, "IS", std::to_string(i + 1));
    b += El(0x0020, 0x0032, "DS", "0\\0\\" + std::to_string(5 * i));
    b += El(0x0020, 0x0037, "DS", "1\\0\\0\\0\\1\\0");
    b += Us(0x0028, 0x0002, 3) + El(0x0028, 0x0004, "CS", "RGB") + Us(0x0028, 0x0006, 0);
    b += Us(0x0028, 0x0010, 32) + Us(0x0028, 0x0011, 32) + Us(0x0028, 0x0100, 8) +
         Us(0x0028, 0x0101, 8) + Us(0x0028, 0x0102, 7) + Us(0x0028, 0x0103, 0);
    std::string rgb;
    for (int k = 0; k < 32 * 32; ++k) rgb += {char(200), char(40 * i), char(30)};
    names.push_back(std::to_string(i) + ".dcm");
    WriteDicomFile(Folder(), names.back(), b + El(0x7FE0, 0x0010, "OB", rgb));
  }
  const std::string exchange = Folder() + "exchange.ini";
  ASSERT_TRUE(WriteExchangeFile(exchange, Folder(), names));
  std::optional<Workbench> wb = StartWorkbench(desktop(), suite(), exchange);
  ASSERT_TRUE(wb);
  ASSERT_TRUE(ChooseFirstSeries(desktop(), *wb));
  const std::vector<Desktop::Window> before = desktop().Windows();
  const auto [x, y] = AdvancedButton(*wb);
  desktop().Click(x, y);
  std::optional<Desktop::Window> told;
  bool other = false;
  ASSERT_TRUE(desktop().WaitUntil(
      [&] {
        for (const Desktop::Window& w : desktop().Windows()) {
          const bool old = std::any_of(before.begin(), before.end(),
                                       [&](const Desktop::Window& b) { return b.id == w.id; });
          if (old || !w.viewable || w.width == 0) continue;
          if (w.pid == wb->pid)
            told = w;
          else
            other = true;
        }
        return told.has_value() || other;
      },
      seconds(30)))
      << "\"高级应用\" on a colour series showed nothing";
  ASSERT_FALSE(other) << "a workstation started on a colour series";
  desktop().Settle();
  told = desktop().Refresh(told->id);
  ASSERT_TRUE(told);
  desktop().SaveScreenshot("decoded-handoff-colour");
  const QImage shot = desktop().Grab(*told);
  EXPECT_TRUE(FindDialogText(shot, shot.rect(), "该序列无法进行三维处理", 0.7));
  EXPECT_TRUE(
      FindDialogText(shot, shot.rect(), "三维工作站只能显示灰度图像，该序列为彩色图像", 0.7))
      << "the message does not say why";
  desktop().Key("Return");
}

// Started where no runtime folder is set (su, ssh, cron), after another user made the folder the
// workbench's name in /tmp would give: the workbench still reaches its decoder, and the JPEG
// series comes back decoded, its thumbnail drawn, the decoder gone, nothing said.
TEST_F(DecodedHandOffJourney, AnotherUserCannotKeepTheDecoderFromReportingWithoutARuntimeFolder) {
  std::string problem;
  if (geteuid() != 0) GTEST_SKIP() << "only root can act as two chosen users";
  const uid_t a = kGroupMemberA, b = kGroupMemberB;
  const std::string taken = "/tmp/vxsuite-" + std::to_string(a);
  std::filesystem::remove_all(taken);
  ASSERT_EQ(RunAsGroupMember(
                b, 022, [&] { return ::mkdir(taken.c_str(), 0777) == 0 ? 0 : 1; }, &problem),
            0)
      << problem;
  struct Cleanup {
    std::string folder;
    ~Cleanup() { std::filesystem::remove_all(folder); }
  } cleanup{taken};

  const std::string home = suite().MemberHome(a);
  ASSERT_FALSE(home.empty());
  const std::string folder = home + "study/";
  const std::string series = "1.2.826.0.1.3680043.9.7.88.4";
  std::filesystem::create_directories(Folder());  // the tools' log
  std::vector<std::string> names;
  for (int i = 0; i < 8; ++i) {
    const std::string name = "s" + std::to_string(i) + ".dcm";
    ASSERT_TRUE(Compressed(folder, name, Slice(series, i + 1, 20 * i, kHeadValue, 128)));
    names.push_back(name);
  }
  const std::string exchange = folder + "exchange.ini";
  ASSERT_TRUE(WriteExchangeFile(exchange, folder, names));
  std::error_code ec;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ec))
    ASSERT_EQ(::chown(entry.path().c_str(), a, kSharedGroup), 0);
  ASSERT_EQ(::chown(folder.c_str(), a, kSharedGroup), 0);
  ASSERT_TRUE(SetProductMode(suite(), 0));
  // A system-wide install, which the member may enter.
  ASSERT_EQ(::chmod(suite().ProgramFolder().c_str(), 0755), 0);

  suite().SetEnvironment("XDG_RUNTIME_DIR", "");
  const int pid = suite().StartAsGroupMember("vxSlicora64", a, {LaunchKeyword(), exchange});
  ASSERT_GT(pid, 0);
  std::optional<Desktop::Window> main;
  ASSERT_TRUE(desktop().WaitUntil(
      [&] {
        for (const Desktop::Window& w : desktop().Windows())
          if (w.pid == pid && w.viewable && w.title.rfind("vxSlicora", 0) == 0) main = w;
        return main.has_value() || !suite().Running(pid);
      },
      seconds(60)));
  ASSERT_TRUE(main) << "no main window of the workbench";
  double grey = 0;
  ASSERT_TRUE(desktop().WaitUntil(
      [&] {
        grey = MeanGrey(desktop().Grab(FirstThumbnail(*main)));
        return Decoders(suite().ProgramFolder()).empty() && grey > 200;
      },
      seconds(90)))
      << "the series was never decoded: thumbnail grey " << grey;
  desktop().Settle();
  desktop().SaveScreenshot("decoded-handoff-no-runtime-folder");
  // Nothing but the main window: no message about a channel or a decode.
  for (const Desktop::Window& w : desktop().Windows()) {
    if (w.pid == pid) {
      EXPECT_EQ(w.id, main->id) << "a window showed: " << w.title;
    }
  }
  // The workbench met its decoder in its own cache folder, never in the folder taken.
  EXPECT_TRUE(std::filesystem::is_empty(taken));
}

}  // namespace
}  // namespace vx::test::journey

// Frames as a user pages them: the workbench started on files whose frames OpenJPEG's and DCMTK's
// tools made, a series opened with a double click on its thumbnail and paged with the mouse
// wheel. Every frame is a small colour picture of the test's own, which the viewer draws sample
// for sample (colour takes no window), so each page must show exactly what the tools' own
// decoders make of that frame.
//   - JPEG 2000 code streams split over several fragments show whole, in the thumbnail and on
//     every page.
//   - A code stream cut short shows no picture but a notice, and the frames around it still show;
//     a single frame cut short gives a card that opens no viewer and says so.
//   - Two multi-frame files of one series are paged file by file, every frame of each.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QImage>
#include <QRect>

#include "tests/support/dicom_files.h"
#include "tests/support/journey.h"
#include "tests/support/journey_paths.h"
#include "tests/support/ppm.h"
#include "tests/support/receive_sender.h"
#include "tests/support/screen_reading.h"

namespace vx::test::journey {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr int kWidth = 6, kHeight = 8;

// A frame: 0xRRGGBB per pixel, rows top to bottom.
using Frame = std::vector<std::uint32_t>;

// Frame k of the test's own: every pixel a colour of its own, bright enough to stand apart from
// the viewer's black ground and its texts, and no colour in two frames.
Frame Model(int k) {
  Frame f;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      f.push_back(std::uint32_t(64 + 24 * x) << 16 | std::uint32_t(64 + 20 * y) << 8 |
                  std::uint32_t(40 + 25 * k));
  return f;
}

std::string Ppm(const Frame& f) {
  std::string out = "P6\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n255\n";
  for (std::uint32_t c : f)
    out += {static_cast<char>(c >> 16), static_cast<char>(c >> 8), static_cast<char>(c)};
  return out;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A binary PPM of the frame's size as the tools write it; empty when it is not one.
Frame ReadPpm(const std::string& path) {
  const std::optional<PpmPicture> ppm = ReadPpmFile(path);
  if (!ppm || ppm->width != kWidth || ppm->height != kHeight) return {};
  Frame f;
  for (std::size_t i = 0; i + 2 < ppm->rgb.size(); i += 3)
    f.push_back(std::uint32_t(std::uint8_t(ppm->rgb[i])) << 16 |
                std::uint32_t(std::uint8_t(ppm->rgb[i + 1])) << 8 | std::uint8_t(ppm->rgb[i + 2]));
  return f;
}

// A colour file of ours: the attributes of `frames` frames of 8-bit RGB around the pixel data.
std::string ColourFile(const std::string& syntax, const std::string& photometric,
                       const std::string& patient, const std::string& series, int instance,
                       int frames, const std::string& pixelData) {
  std::string b = std::string(128, '\0') + "DICM" + El(0x0002, 0x0010, "UI", syntax);
  b += El(0x0008, 0x0060, "CS", "US") + El(0x0010, 0x0010, "PN", patient);
  b += El(0x0020, 0x000E, "UI", series) + El(0x0020, 0x0013, "IS", std::to_string(instance));
  b += Us(0x0028, 0x0002, 3) + El(0x0028, 0x0004, "CS", photometric) + Us(0x0028, 0x0006, 0);
  if (frames > 1) b += El(0x0028, 0x0008, "IS", std::to_string(frames));
  b += Us(0x0028, 0x0010, kHeight) + Us(0x0028, 0x0011, kWidth) + Us(0x0028, 0x0100, 8) +
       Us(0x0028, 0x0101, 8) + Us(0x0028, 0x0102, 7) + Us(0x0028, 0x0103, 0);
  return b + pixelData;
}

// The first thumbnail (journey_paths.cpp clicks at 130 x 220 into the window), with the texts
// drawn over its corners, inside its cell of the series list.
QRect FirstThumbnail(const Desktop::Window& main) {
  return QRect(main.x + 10, main.y + 90, 280, 270);
}
// Blocks of a thumbnail's picture that the texts in its corners may cover.
constexpr int kUnderThumbnailTexts = 4;

class FramesJourney : public JourneyTest {
 protected:
  std::string Folder() { return suite().DataFolder() + "frames/"; }

  bool Tool(const std::string& command) {
    return std::system((command + " >>" + Folder() + "tool.log 2>&1").c_str()) == 0;
  }

  void SetUp() override {
    JourneyTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    std::filesystem::create_directories(Folder());
  }

  // Frame k as opj_compress codes it (lossless, through its reversible colour transform); what
  // opj_decompress makes of it is the reference the screen is held to.
  std::string CodeStream(int k) {
    const std::string base = Folder() + "frame" + std::to_string(k);
    std::ofstream(base + ".ppm", std::ios::binary) << Ppm(Model(k));
    EXPECT_TRUE(Tool("opj_compress -i " + base + ".ppm -o " + base + ".j2k -n 2 -mct 1"));
    EXPECT_TRUE(Tool("opj_decompress -i " + base + ".j2k -o " + base + "-back.ppm"));
    references_[k] = ReadPpm(base + "-back.ppm");
    EXPECT_EQ(references_[k], Model(k)) << "OpenJPEG does not give frame " << k << " back";
    return ReadAll(base + ".j2k");
  }

  // The workbench started on the files, as an exchange file names them (in this order).
  std::optional<Workbench> Start(const std::vector<std::string>& files) {
    const std::string exchange = Folder() + "exchange.ini";
    if (!WriteExchangeFile(exchange, Folder(), files)) return std::nullopt;
    return StartWorkbench(desktop(), suite(), exchange);
  }

  // Which reference frame `area` of the screen shows sample for sample: the picture found by its
  // colours, each of its pixels read at the middle of the square it is drawn as, and all of them
  // that frame's (`hidden` of them may lie under the texts a thumbnail draws over its picture).
  // -1 (with what was seen in *why) when it is none of them.
  int FrameIn(const QRect& area, std::string* why, int hidden = 0) {
    const QImage screen = desktop().Grab().copy(area);
    std::set<std::uint32_t> palette;
    for (const auto& [k, f] : references_) palette.insert(f.begin(), f.end());
    QRect box;
    for (int y = 0; y < screen.height(); ++y)
      for (int x = 0; x < screen.width(); ++x)
        if (palette.count(screen.pixel(x, y) & 0xFFFFFF)) box |= QRect(x, y, 1, 1);
    if (box.width() < 2 * kWidth || box.height() < 2 * kHeight) {
      *why = "no picture of the frames' colours";
      return -1;
    }
    Frame shown;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        shown.push_back(screen.pixel(box.x() + (2 * x + 1) * box.width() / (2 * kWidth),
                                     box.y() + (2 * y + 1) * box.height() / (2 * kHeight)) &
                        0xFFFFFF);
    for (const auto& [k, f] : references_) {
      int differ = 0;
      for (std::size_t i = 0; i < f.size(); ++i) differ += f[i] != shown[i];
      if (differ <= hidden) return k;
    }
    char seen[96];
    std::snprintf(seen, sizeof seen, "#%06x at the top left, #%06x at the bottom right",
                  shown.front(), shown.back());
    *why = "a picture unlike every frame: " + std::string(seen);
    return -1;
  }

  // A double click on the first thumbnail, and the viewer once it shows its image number.
  bool OpenViewer(const Workbench& workbench) {
    const Desktop::Window& w = workbench.window;
    desktop().DoubleClick(w.x + 130, w.y + 220);
    if (!desktop().WaitUntil([&] { return !ViewerImageLine(desktop(), w).empty(); }, seconds(20))) {
      ADD_FAILURE() << "a double click on the first thumbnail opened no viewer";
      return false;
    }
    desktop().Settle(milliseconds(400), seconds(10));
    return true;
  }

  // The pages of the viewer one by one, from the first: at each, its image number and the frame
  // it shows (-1 for none), the wheel turned one notch down over the picture to go on.
  std::vector<std::pair<std::string, int>> Pages(const Desktop::Window& main, int count,
                                                 const std::string& screenshot) {
    std::vector<std::pair<std::string, int>> pages;
    const QRect area = ViewerPicture(main);
    for (int i = 0; i < count; ++i) {
      if (i > 0) {
        const std::string before = ViewerImageLine(desktop(), main);
        desktop().Click(area.center().x(), area.center().y(), 5);
        desktop().WaitUntil([&] { return ViewerImageLine(desktop(), main) != before; },
                            seconds(10));
        desktop().Settle(milliseconds(300), seconds(10));
      }
      std::string why;
      const int frame = FrameIn(area, &why);
      if (frame < 0) ADD_FAILURE() << "page " << i + 1 << ": " << why;
      desktop().SaveScreenshot(screenshot + "-" + std::to_string(i + 1));
      pages.emplace_back(ViewerImageLine(desktop(), main), frame);
    }
    return pages;
  }

  // Waits for a message box of the workbench's that says `text`; presses Return on it.
  bool Notice(const Workbench& workbench, const std::string& text, const std::string& screenshot) {
    std::optional<Desktop::Window> box;
    const bool shown = desktop().WaitUntil(
        [&] {
          for (const Desktop::Window& w : desktop().Windows())
            if (w.viewable && w.pid == workbench.pid && w.id != workbench.window.id &&
                FindDialogText(desktop().Grab(), QRect(w.x, w.y, w.width, w.height), text, 0.7)) {
              box = w;
              return true;
            }
          return false;
        },
        seconds(30));
    if (!shown) return false;
    desktop().Settle();
    desktop().SaveScreenshot(screenshot);
    desktop().Key("Return");
    desktop().WaitUntil([&] { return !desktop().Refresh(box->id); }, seconds(10));
    return true;
  }

  // No window of the workbench's but its main window.
  bool NoNotice(const Workbench& workbench) {
    for (const Desktop::Window& w : desktop().Windows())
      if (w.viewable && w.pid == workbench.pid && w.id != workbench.window.id) return false;
    return true;
  }

  std::map<int, Frame> references_;
};

// One frame in two fragments and, in another file of the series, three frames of three
// fragments each (no offset table: each code stream's start marker opens its frame).
TEST_F(FramesJourney, FramesSplitOverFragmentsShowWhole) {
  const std::string series = "1.2.826.0.1.3680043.9.7.69.1";
  const std::string single = ColourFile("1.2.840.10008.1.2.4.90", "YBR_RCT", "SPLIT^FRAMES", series,
                                        1, 1, Encapsulated({Fragments(CodeStream(0), 2)}, false));
  std::vector<std::vector<std::string>> frames;
  for (int k = 1; k <= 3; ++k) frames.push_back(Fragments(CodeStream(k), 3));
  const std::string three = ColourFile("1.2.840.10008.1.2.4.90", "YBR_RCT", "SPLIT^FRAMES", series,
                                       2, 3, Encapsulated(frames, false));
  WriteDicomFile(Folder(), "single.dcm", single);
  WriteDicomFile(Folder(), "three.dcm", three);

  std::optional<Workbench> workbench = Start({"three.dcm", "single.dcm"});
  ASSERT_TRUE(workbench);
  const Desktop::Window& main = workbench->window;
  desktop().Settle(milliseconds(500), seconds(20));
  desktop().SaveScreenshot("frames-split-list");
  EXPECT_TRUE(NoNotice(*workbench)) << "a notice for frames that decode";
  std::string why;
  EXPECT_EQ(FrameIn(FirstThumbnail(main), &why, kUnderThumbnailTexts), 0)
      << "the thumbnail: " << why;

  ASSERT_TRUE(OpenViewer(*workbench));
  const auto pages = Pages(main, 4, "frames-split-page");
  const std::vector<std::pair<std::string, int>> expected = {
      {"Im: 1/4", 0}, {"Im: 2/4", 1}, {"Im: 3/4", 2}, {"Im: 4/4", 3}};
  EXPECT_EQ(pages, expected);
}

// Three frames whose first code stream is cut to 60 %: a notice that the file cannot be decoded,
// and the other two frames, each as it is.
TEST_F(FramesJourney, ACutCodeStreamIsToldAndTheOtherFramesShow) {
  std::vector<std::vector<std::string>> frames;
  for (int k = 0; k < 3; ++k) {
    std::string stream = CodeStream(k);
    if (k == 0) stream.resize(stream.size() * 6 / 10 / 2 * 2);
    frames.push_back({stream.size() % 2 ? stream + '\0' : stream});
  }
  WriteDicomFile(Folder(), "cut.dcm",
                 ColourFile("1.2.840.10008.1.2.4.90", "YBR_RCT", "CUT^FRAMES",
                            "1.2.826.0.1.3680043.9.7.69.2", 1, 3, Encapsulated(frames, false)));

  std::optional<Workbench> workbench = Start({"cut.dcm"});
  ASSERT_TRUE(workbench);
  EXPECT_TRUE(Notice(*workbench, "文件无法读取或无法解码", "frames-cut-notice"))
      << "no notice that a frame cannot be decoded";
  ASSERT_TRUE(OpenViewer(*workbench));
  const auto pages = Pages(workbench->window, 2, "frames-cut-page");
  const std::vector<std::pair<std::string, int>> expected = {{"Im: 1/2", 1}, {"Im: 2/2", 2}};
  EXPECT_EQ(pages, expected);
}

// A single frame cut short: the notice, and a thumbnail that says it cannot be shown.
TEST_F(FramesJourney, ACutSingleFrameShowsNoPicture) {
  std::string stream = CodeStream(0);
  stream.resize(stream.size() * 6 / 10 / 2 * 2);
  WriteDicomFile(Folder(), "cut.dcm",
                 ColourFile("1.2.840.10008.1.2.4.90", "YBR_RCT", "CUT^SINGLE",
                            "1.2.826.0.1.3680043.9.7.69.3", 1, 1, Encapsulated({{stream}}, false)));

  std::optional<Workbench> workbench = Start({"cut.dcm"});
  ASSERT_TRUE(workbench);
  EXPECT_TRUE(Notice(*workbench, "文件无法读取或无法解码", "frames-cut-single-notice"))
      << "no notice that the frame cannot be decoded";
  desktop().Settle(milliseconds(500), seconds(20));
  desktop().SaveScreenshot("frames-cut-single-list");
  std::string why;
  EXPECT_EQ(FrameIn(FirstThumbnail(workbench->window), &why), -1) << "the thumbnail shows a frame";
  constexpr CaptionStyle kThumbText{"宋体", 12, 400, qRgb(0xB1, 0xB1, 0xB1), false};
  const QRect thumbnail = FirstThumbnail(workbench->window);
  EXPECT_LT(FindCaption(desktop().Grab(), thumbnail, "( 当前版本暂无法显示 )", kThumbText).error,
            20)
      << "the thumbnail does not say that the series cannot be shown";
  // Its card opens no viewer of no image ("Im: 1/0"); the user is told which file gives none.
  const Desktop::Window& w = workbench->window;
  desktop().DoubleClick(w.x + kFirstThumbX, w.y + kFirstThumbY);
  EXPECT_TRUE(Notice(*workbench, "没有可以显示的图像", "frames-cut-single-open"))
      << "a double click on the card of no image said nothing";
  desktop().Settle(milliseconds(300), seconds(10));
  EXPECT_EQ(ViewerImageLine(desktop(), w), "") << "a viewer of no image opened";
}

// Two multi-frame files of one series, the one with fewer frames (instance number 2) named first:
// the other's four frames, then its two.
TEST_F(FramesJourney, TwoMultiFrameFilesArePagedFileByFile) {
  const std::string series = "1.2.826.0.1.3680043.9.7.69.4";
  std::vector<std::vector<std::string>> first, second;
  for (int k = 0; k < 4; ++k) first.push_back({CodeStream(k)});
  for (int k = 4; k < 6; ++k) second.push_back({CodeStream(k)});
  for (auto* frames : {&first, &second})
    for (auto& f : *frames)
      if (f[0].size() % 2) f[0] += '\0';
  WriteDicomFile(Folder(), "a.dcm",
                 ColourFile("1.2.840.10008.1.2.4.90", "YBR_RCT", "TWO^FILES", series, 1, 4,
                            Encapsulated(first, true)));
  WriteDicomFile(Folder(), "b.dcm",
                 ColourFile("1.2.840.10008.1.2.4.90", "YBR_RCT", "TWO^FILES", series, 2, 2,
                            Encapsulated(second, true)));

  std::optional<Workbench> workbench = Start({"b.dcm", "a.dcm"});
  ASSERT_TRUE(workbench);
  ASSERT_TRUE(OpenViewer(*workbench));
  const auto pages = Pages(workbench->window, 6, "frames-two-files-page");
  const std::vector<std::pair<std::string, int>> expected = {{"Im: 1/6", 0}, {"Im: 2/6", 1},
                                                             {"Im: 3/6", 2}, {"Im: 4/6", 3},
                                                             {"Im: 5/6", 4}, {"Im: 6/6", 5}};
  EXPECT_EQ(pages, expected);
}

// The same with JPEG lossless files made by DCMTK's dcmcjpeg, which the simple viewer decodes
// for the workbench; DCMTK's dcmj2pnm gives the reference frames.
TEST_F(FramesJourney, TwoJpegLosslessFilesArePagedFileByFile) {
  const std::string series = "1.2.826.0.1.3680043.9.7.69.5";
  struct File {
    std::string name;
    int instance;
    std::vector<int> frames;
  } files[] = {{"b", 2, {4, 5}}, {"a", 1, {0, 1, 2, 3}}};
  std::vector<std::string> names;
  for (const File& f : files) {
    std::string samples;
    for (int k : f.frames)
      for (std::uint32_t c : Model(k))
        samples += {static_cast<char>(c >> 16), static_cast<char>(c >> 8), static_cast<char>(c)};
    const std::string native = f.name + "-native.dcm";
    WriteDicomFile(
        Folder(), native,
        ColourFile("1.2.840.10008.1.2.1", "RGB", "JPEG^FILES", series, f.instance,
                   static_cast<int>(f.frames.size()), El(0x7FE0, 0x0010, "OB", samples)));
    ASSERT_TRUE(Tool("dcmcjpeg " + Folder() + native + " " + Folder() + f.name + ".dcm"));
    ASSERT_TRUE(Tool("dcmj2pnm +Fa +op " + Folder() + f.name + ".dcm " + Folder() + f.name));
    for (std::size_t i = 0; i < f.frames.size(); ++i) {
      references_[f.frames[i]] = ReadPpm(Folder() + f.name + "." + std::to_string(i) + ".ppm");
      EXPECT_EQ(references_[f.frames[i]], Model(f.frames[i]))
          << "DCMTK does not give frame " << f.frames[i] << " back";
    }
    std::filesystem::remove(Folder() + native);
    names.push_back(f.name + ".dcm");
  }

  std::optional<Workbench> workbench = Start(names);
  ASSERT_TRUE(workbench);
  // The simple viewer's frames come back into the series: its thumbnail shows the first one.
  std::string why;
  EXPECT_TRUE(desktop().WaitUntil(
      [&] { return FrameIn(FirstThumbnail(workbench->window), &why, kUnderThumbnailTexts) == 0; },
      seconds(60)))
      << "the thumbnail: " << why;
  ASSERT_TRUE(OpenViewer(*workbench));
  const auto pages = Pages(workbench->window, 6, "frames-jpeg-files-page");
  const std::vector<std::pair<std::string, int>> expected = {{"Im: 1/6", 0}, {"Im: 2/6", 1},
                                                             {"Im: 3/6", 2}, {"Im: 4/6", 3},
                                                             {"Im: 5/6", 4}, {"Im: 6/6", 5}};
  EXPECT_EQ(pages, expected);
}

// Three JPEG lossless files (DCMTK's dcmcjpeg) that the receive service announces one by one
// through the workbench's socket: once they have all come, the simple viewer decodes the series
// and its thumbnail shows the first frame, as it does for the same files in an exchange file.
TEST_F(FramesJourney, JpegLosslessFilesReceivedOneByOneAreDecoded) {
  const std::string series = "1.2.826.0.1.3680043.9.7.69.8";
  std::vector<std::string> names;
  for (int k = 0; k < 3; ++k) {
    std::string samples;
    for (std::uint32_t c : Model(k))
      samples += {static_cast<char>(c >> 16), static_cast<char>(c >> 8), static_cast<char>(c)};
    const std::string name = "r" + std::to_string(k);
    const std::string native = name + "-native.dcm";
    WriteDicomFile(Folder(), native,
                   ColourFile("1.2.840.10008.1.2.1", "RGB", "RECEIVED^JPEG", series, k + 1, 1,
                              El(0x7FE0, 0x0010, "OB", samples)));
    ASSERT_TRUE(Tool("dcmcjpeg " + Folder() + native + " " + Folder() + name + ".dcm"));
    ASSERT_TRUE(Tool("dcmj2pnm +Fa +op " + Folder() + name + ".dcm " + Folder() + name));
    references_[k] = ReadPpm(Folder() + name + ".0.ppm");
    EXPECT_EQ(references_[k], Model(k)) << "DCMTK does not give frame " << k << " back";
    std::filesystem::remove(Folder() + native);
    names.push_back(name + ".dcm");
  }
  ASSERT_TRUE(Suite::WriteIni(suite().SharedIni(), "Voxamo", "AccpetFileSavePath", Folder()));

  std::optional<Workbench> workbench = StartWorkbench(desktop(), suite());
  ASSERT_TRUE(workbench);
  const platform::RemoteWindow window = ReachWorkbench(suite(), workbench->window.title);
  ASSERT_TRUE(window.Valid()) << "the workbench's window cannot be reached";
  for (const std::string& name : names)
    EXPECT_EQ(AnnounceReceived(window, name), std::optional<std::intptr_t>(1)) << name;
  std::string why;
  EXPECT_TRUE(desktop().WaitUntil(
      [&] { return FrameIn(FirstThumbnail(workbench->window), &why, kUnderThumbnailTexts) == 0; },
      seconds(60)))
      << "the thumbnail: " << why;
  desktop().SaveScreenshot("frames-jpeg-received");
}

}  // namespace
}  // namespace vx::test::journey

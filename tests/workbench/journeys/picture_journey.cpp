// Pictures as the user sees them: the workbench started on files made by DCMTK's and OpenJPEG's
// tools, the series' thumbnail in the list and its frame in the 2D viewer after a double click.
//   - A pure red picture in JPEG 2000 shows red, in the thumbnail and in the viewer.
//   - A small picture whose outer rows and columns have colours of their own shows each of them
//     along its edge of the viewer's picture.
//   - A series whose pixels the workbench cannot draw says in its thumbnail that it cannot be
//     shown.
//   - A MONOCHROME1 radiograph shows its lowest values white, in the thumbnail and the viewer, as
//     DCMTK's dcm2pnm shows the file.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <QImage>
#include <QRect>

#include "tests/support/dicom_files.h"
#include "tests/support/journey.h"
#include "tests/support/journey_paths.h"
#include "tests/support/screen_reading.h"

namespace vx::test::journey {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The first thumbnail's picture (journey_paths.cpp clicks at 130 x 220 into the window).
QRect FirstThumbnail(const Desktop::Window& main) {
  return QRect(main.x + 130 - 60, main.y + 220 - 60, 120, 120);
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A picture of the test's own: red, green, blue per pixel, rows top to bottom.
struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint32_t> rgb;  // 0xRRGGBB
};

std::string Ppm(const Picture& p) {
  std::string out = "P6\n" + std::to_string(p.width) + " " + std::to_string(p.height) + "\n255\n";
  for (std::uint32_t c : p.rgb)
    out += {static_cast<char>(c >> 16), static_cast<char>(c >> 8), static_cast<char>(c)};
  return out;
}

// The head of a file of our own making, up to the image attributes.
std::string Head(const std::string& syntax, const std::string& patient) {
  return std::string(128, '\0') + "DICM" + El(0x0002, 0x0010, "UI", syntax) +
         El(0x0008, 0x0060, "CS", "OT") + El(0x0010, 0x0010, "PN", patient) +
         El(0x0020, 0x000E, "UI", "1.2.826.0.1.3680043.9.7.2") + El(0x0020, 0x0013, "IS", "1");
}

class PictureJourney : public JourneyTest {
 protected:
  std::string Folder() { return suite().DataFolder() + "pictures/"; }

  bool Tool(const std::string& command) {
    return std::system((command + " >" + Folder() + "tool.log 2>&1").c_str()) == 0;
  }

  // The workbench started on the files, as an exchange file names them.
  std::optional<Workbench> Start(const std::vector<std::string>& files) {
    const std::string exchange = Folder() + "exchange.ini";
    if (!WriteExchangeFile(exchange, Folder(), files)) return std::nullopt;
    return StartWorkbench(desktop(), suite(), exchange);
  }

  // A double click on the first thumbnail, and the viewer's picture once it is still.
  std::optional<QImage> OpenViewer(const Workbench& workbench) {
    const Desktop::Window& w = workbench.window;
    const QImage list = desktop().Grab(w);
    desktop().DoubleClick(w.x + 130, w.y + 220);
    if (!desktop().WaitUntil([&] { return desktop().Grab(w) != list; }, seconds(10))) {
      ADD_FAILURE() << "a double click on the first thumbnail opened no viewer";
      return std::nullopt;
    }
    desktop().Settle(milliseconds(400), seconds(10));
    return desktop().Grab().copy(ViewerPicture(w));
  }

  void SetUp() override {
    JourneyTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    std::filesystem::create_directories(Folder());
  }
};

// Pixels of the image for which the test holds.
int Count(const QImage& image, const std::function<bool(QRgb)>& test) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) n += test(image.pixel(x, y)) ? 1 : 0;
  return n;
}
bool Reddish(QRgb c) { return qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60; }
bool Bluish(QRgb c) { return qBlue(c) > 200 && qRed(c) < 60 && qGreen(c) < 60; }

TEST_F(PictureJourney, ARedJpeg2000PictureShowsRed) {
  Picture red{8, 8, std::vector<std::uint32_t>(64, 0xFF0000)};
  const std::string ppm = Folder() + "red.ppm";
  std::ofstream(ppm, std::ios::binary) << Ppm(red);
  // OpenJPEG's encoder through its reversible colour transform, as scanners write JPEG 2000.
  ASSERT_TRUE(Tool("opj_compress -i " + ppm + " -o " + Folder() + "red.j2k -n 2 -mct 1"));
  std::string stream = ReadAll(Folder() + "red.j2k");
  ASSERT_FALSE(stream.empty());
  if (stream.size() % 2) stream += '\0';
  const std::string file = Head("1.2.840.10008.1.2.4.90", "RED^JPEG2000") + Us(0x0028, 0x0002, 3) +
                           El(0x0028, 0x0004, "CS", "YBR_RCT") + Us(0x0028, 0x0006, 0) +
                           Us(0x0028, 0x0010, 8) + Us(0x0028, 0x0011, 8) + Us(0x0028, 0x0100, 8) +
                           Us(0x0028, 0x0101, 8) + Us(0x0028, 0x0102, 7) + Us(0x0028, 0x0103, 0) +
                           U16(0x7FE0) + U16(0x0010) + "OB" + std::string(2, '\0') +
                           U32(0xFFFFFFFF) + Item(0xE000, "") + Item(0xE000, stream) +
                           Item(0xE0DD, "");
  WriteDicomFile(Folder(), "red.dcm", file);

  std::optional<Workbench> workbench = Start({"red.dcm"});
  ASSERT_TRUE(workbench);
  // The thumbnail drawn (waited for: a busy workbench decodes it a while after its window shows).
  QImage thumbnail;
  desktop().WaitUntil(
      [&] {
        thumbnail = desktop().Grab().copy(FirstThumbnail(workbench->window));
        return Count(thumbnail, Reddish) > 2000;
      },
      seconds(30));
  desktop().SaveScreenshot("picture-red-list");
  EXPECT_GT(Count(thumbnail, Reddish), 2000) << "the thumbnail does not show the red picture";
  EXPECT_LT(Count(thumbnail, Bluish), 50) << "the thumbnail shows the red picture blue";

  std::optional<QImage> picture = OpenViewer(*workbench);
  ASSERT_TRUE(picture);
  desktop().SaveScreenshot("picture-red-viewer");
  const int area = picture->width() * picture->height();
  EXPECT_GT(Count(*picture, Reddish), area / 3) << "the viewer does not show the red picture";
  EXPECT_LT(Count(*picture, Bluish), 50) << "the viewer shows the red picture blue";
}

TEST_F(PictureJourney, TheOuterRowsAndColumnsOfAPictureShow) {
  // 6 x 5: grey inside, the top row green, the bottom row blue, the left column yellow and the
  // right column magenta (the corners belong to the rows).
  Picture p{6, 5, {}};
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
      p.rgb.push_back(y == 0              ? 0x00FF00u
                      : y == p.height - 1 ? 0x0000FFu
                      : x == 0            ? 0xFFFF00u
                      : x == p.width - 1  ? 0xFF00FFu
                                          : 0x808080u);
  const std::string bmp = Folder() + "border.bmp";
  std::ofstream(bmp, std::ios::binary) << test::Bmp24(p.width, p.height, [&](int x, int y) {
    return p.rgb[static_cast<std::size_t>(y) * p.width + x];
  });
  ASSERT_TRUE(Tool("img2dcm -i BMP " + bmp + " " + Folder() + "border.dcm"));

  std::optional<Workbench> workbench = Start({"border.dcm"});
  ASSERT_TRUE(workbench);
  std::optional<QImage> picture = OpenViewer(*workbench);
  ASSERT_TRUE(picture);
  desktop().SaveScreenshot("picture-border-viewer");
  // From each side of the picture area inward, along a line through the frame's middle third
  // (clear of the corner texts), the first bright pixel: not the background, nor the tool bar's
  // dark edge.
  const auto first = [&](int x, int y, int dx, int dy) -> QRgb {
    for (; x >= 0 && y >= 0 && x < picture->width() && y < picture->height(); x += dx, y += dy) {
      const QRgb c = picture->pixel(x, y);
      if (std::max({qRed(c), qGreen(c), qBlue(c)}) > 150) return c;
    }
    return 0;
  };
  const auto near = [](QRgb c, std::uint32_t rgb) {
    return std::abs(qRed(c) - int(rgb >> 16 & 0xFF)) < 40 &&
           std::abs(qGreen(c) - int(rgb >> 8 & 0xFF)) < 40 &&
           std::abs(qBlue(c) - int(rgb & 0xFF)) < 40;
  };
  const int w = picture->width(), h = picture->height();
  for (int k : {2, 3}) {
    const int y = h * k / 5, x = w * k / 5;
    EXPECT_TRUE(near(first(0, y, 1, 0), 0xFFFF00))
        << "left column, " << std::hex << first(0, y, 1, 0);
    EXPECT_TRUE(near(first(w - 1, y, -1, 0), 0xFF00FF))
        << "right column, " << std::hex << first(w - 1, y, -1, 0);
    EXPECT_TRUE(near(first(x, 0, 0, 1), 0x00FF00)) << "top row, " << std::hex << first(x, 0, 0, 1);
    EXPECT_TRUE(near(first(x, h - 1, 0, -1), 0x0000FF))
        << "bottom row, " << std::hex << first(x, h - 1, 0, -1);
  }
}

TEST_F(PictureJourney, ASeriesThatCannotBeDrawnSaysSo) {
  // 32-bit grey samples: pixels, but of a layout the workbench does not draw.
  const std::string file = Head("1.2.840.10008.1.2.1", "THIRTY^TWO") + Us(0x0028, 0x0002, 1) +
                           El(0x0028, 0x0004, "CS", "MONOCHROME2") + Us(0x0028, 0x0010, 4) +
                           Us(0x0028, 0x0011, 4) + Us(0x0028, 0x0100, 32) + Us(0x0028, 0x0101, 32) +
                           Us(0x0028, 0x0102, 31) + Us(0x0028, 0x0103, 0) +
                           El(0x7FE0, 0x0010, "OW", std::string(64, '\x10'));
  WriteDicomFile(Folder(), "wide.dcm", file);

  std::optional<Workbench> workbench = Start({"wide.dcm"});
  ASSERT_TRUE(workbench);
  desktop().SaveScreenshot("picture-not-shown-list");
  // The thumbnail's texts: grey, in the list's 12-pixel "宋体", plain.
  constexpr CaptionStyle kThumbText{"宋体", 12, 400, qRgb(0xB1, 0xB1, 0xB1), false};
  const QRect thumbnail = FirstThumbnail(workbench->window).adjusted(-40, -40, 40, 40);
  // The thumbnail's texts drawn (waited for, as a busy workbench draws them a while later).
  QImage screen;
  desktop().WaitUntil(
      [&] {
        screen = desktop().Grab();
        return FindCaption(screen, thumbnail, "( 当前版本暂无法显示 )", kThumbText).error < 20;
      },
      seconds(30));
  const ReadText line = FindCaption(screen, thumbnail, "( 当前版本暂无法显示 )", kThumbText);
  EXPECT_LT(line.error, 20) << "no \"( 当前版本暂无法显示 )\" in the thumbnail";
  // Shown under the syntax's name, in the middle of the thumbnail.
  const ReadText name = FindCaption(screen, thumbnail, "显式VR的小端模式", kThumbText);
  EXPECT_LT(name.error, 20) << "no syntax name in the thumbnail";
  EXPECT_GT(line.at.y(), name.at.y());
}

// The bright pixels (grey above 200) of row y from x0 to x1, and their mean column.
struct BrightRun {
  int count = 0;
  double meanX = 0;
};
BrightRun Bright(const QImage& image, int y, int x0, int x1) {
  BrightRun run;
  long sum = 0;
  for (int x = std::max(x0, 0); x < std::min(x1, image.width()); ++x) {
    const QRgb c = image.pixel(x, y);
    if (qRed(c) > 200 && qGreen(c) > 200 && qBlue(c) > 200) {
      ++run.count;
      sum += x;
    }
  }
  if (run.count > 0) run.meanX = static_cast<double>(sum) / run.count;
  return run;
}

TEST_F(PictureJourney, AMonochrome1RadiographShowsItsLowestValuesWhite) {
  // 64 x 64, the left half 0 and the right half 1000, window 500/1000: DICOM shows the left half
  // white and the right half black.
  constexpr int kSide = 64;
  std::string pixels;
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) pixels += x < kSide / 2 ? U16(0) : U16(1000);
  const std::string file = Head("1.2.840.10008.1.2.1", "MONO^ONE") + Us(0x0028, 0x0002, 1) +
                           El(0x0028, 0x0004, "CS", "MONOCHROME1") + Us(0x0028, 0x0010, kSide) +
                           Us(0x0028, 0x0011, kSide) + Us(0x0028, 0x0100, 16) +
                           Us(0x0028, 0x0101, 16) + Us(0x0028, 0x0102, 15) + Us(0x0028, 0x0103, 0) +
                           El(0x0028, 0x1050, "DS", "500") + El(0x0028, 0x1051, "DS", "1000") +
                           El(0x7FE0, 0x0010, "OW", pixels);
  WriteDicomFile(Folder(), "mono1.dcm", file);
  // The independent reading: dcm2pnm's picture of the file, white on the left.
  ASSERT_TRUE(Tool("dcm2pnm --write-raw-pnm --use-window 1 " + Folder() + "mono1.dcm " + Folder() +
                   "mono1.pgm"));
  const QImage reference(QString::fromStdString(Folder() + "mono1.pgm"));
  ASSERT_EQ(reference.width(), kSide);
  ASSERT_GT(qGray(reference.pixel(8, 32)), 200);
  ASSERT_LT(qGray(reference.pixel(56, 32)), 50);

  std::optional<Workbench> workbench = Start({"mono1.dcm"});
  ASSERT_TRUE(workbench);
  // The thumbnail: the white half left of its middle.
  const QRect thumb = FirstThumbnail(workbench->window);
  QImage shot;
  desktop().WaitUntil(
      [&] {
        shot = desktop().Grab().copy(thumb);
        return Bright(shot, shot.height() / 2, 0, shot.width()).count > 10;
      },
      seconds(30));
  desktop().SaveScreenshot("picture-monochrome1-list");
  const BrightRun inThumb = Bright(shot, shot.height() / 2, 0, shot.width());
  EXPECT_GT(inThumb.count, 10) << "the thumbnail shows nothing white";
  EXPECT_LT(inThumb.meanX, shot.width() / 2.0) << "the thumbnail shows the white half right";

  std::optional<QImage> picture = OpenViewer(*workbench);
  ASSERT_TRUE(picture);
  desktop().SaveScreenshot("picture-monochrome1-viewer");
  // The frame is fitted and centred: its white half lies left of the viewer's middle.
  const BrightRun inViewer = Bright(*picture, picture->height() / 2, 0, picture->width());
  EXPECT_GT(inViewer.count, picture->height() / 4) << "the viewer shows nothing white";
  EXPECT_LT(inViewer.meanX, picture->width() / 2.0) << "the viewer shows the white half right";
}

}  // namespace
}  // namespace vx::test::journey

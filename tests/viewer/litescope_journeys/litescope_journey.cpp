// The simple viewer as users reach it: vxLitescope started on the demo study's CT folder shows
// its pictures, "信息" opens the element dump on screen and its "Save…" keeps the elements of the
// shown file; its scale bar spans the length it names, fitted and zoomed; and the workbench,
// opened on a JPEG-compressed series (by its exchange file, or by its folder when a file name
// holds a line break), has vxLitescope's hidden batch mode decode it into the raw volume it
// reads back: a cine loop beyond the 1 GiB the simple viewer decodes of one file shows the frames
// that fit and says the rest are left out, one of 70,000 frames is handed over while the window
// answers, and a decoder killed or short of memory ends the progress with a message.
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcpixel.h"
#include "dcmtk/dcmdata/dcpixseq.h"
#include "dcmtk/dcmdata/dcpxitem.h"
#include "dcmtk/dcmdata/dcuid.h"
#include "tests/support/dicom_files.h"
#include "tests/support/journey.h"
#include "tests/support/journey_paths.h"
#include "tests/support/ping_probe.h"
#include "tests/support/screen_reading.h"
#include "tests/support/throwing_key_hook.h"

namespace vx::test::journey {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr char kTitle[] = "VoxamoDICOM简易浏览器";
constexpr char kDumpTitle[] = "DICOM file Info Dump";
// The demo study is written this size for speed.
constexpr int kSize = 128;
constexpr int kSlices = 24;

// The workbench's own folder inside its temporary folder, where its working files are ("" until
// it is made).
std::string CopyFolderIn(const std::string& temp) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(temp, ec))
    if (entry.is_directory(ec) && entry.path().filename().string().rfind("run-", 0) == 0)
      return entry.path().string() + "/";
  return "";
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The decoder's own volume for a batch job (the job's text): "<TempSavePath><ID>.vol", in the
// folder the job names for it; "" when the job names no folder or id yet.
std::string DecodedVolumeOf(const std::string& job) {
  std::smatch id, folder;
  if (!std::regex_search(job, id, std::regex(R"(\nID=(\d+))")) ||
      !std::regex_search(job, folder, std::regex(R"(\nTempSavePath=([^\r\n]+))")))
    return "";
  std::string path = folder[1];
  if (path.back() != '/') path += '/';
  return path + id[1].str() + ".vol";
}

// What a command prints (DCMTK's own tools give the expected values).
std::string Output(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// The names of the demo study's CT files, in order.
std::vector<std::string> CtFileNames(const DemoStudy& study) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(study.folder + "CT"))
    if (entry.path().extension() == ".dcm") names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The top-level elements of the file's data set as dcmdump lists them: "GGGG,EEEE" and the VR.
std::vector<std::pair<std::string, std::string>> DatasetElements(const std::string& file) {
  const std::string dump = Output("dcmdump -q " + Quoted(file));
  std::vector<std::pair<std::string, std::string>> elements;
  bool inDataset = false;
  std::istringstream lines(dump);
  const std::regex element(R"(^\(([0-9a-fA-F]{4}),([0-9a-fA-F]{4})\) ([A-Z][A-Z]) )");
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("# Dicom-Data-Set", 0) == 0) inDataset = true;
    std::smatch m;
    if (inDataset && std::regex_search(line, m, element)) {
      std::string tag = m[1].str() + "," + m[2].str();
      std::transform(tag.begin(), tag.end(), tag.begin(), ::toupper);
      elements.emplace_back(tag, m[3].str());
    }
  }
  return elements;
}

// A viewable window of the process whose title contains `title`.
std::optional<Desktop::Window> WaitForWindow(Desktop& desktop, const std::string& title, int pid,
                                             milliseconds timeout) {
  std::optional<Desktop::Window> found;
  desktop.WaitUntil(
      [&] {
        for (const Desktop::Window& w : desktop.Windows())
          if (w.viewable && w.width > 0 && w.title.find(title) != std::string::npos &&
              (pid == 0 || w.pid == pid)) {
            found = w;
            return true;
          }
        return false;
      },
      timeout);
  return found;
}

::testing::AssertionResult OnScreen(const Desktop::Window& w, Desktop& desktop) {
  if (w.OuterLeft() >= 0 && w.OuterTop() >= 0 && w.OuterRight() <= desktop.Width() &&
      w.OuterBottom() <= desktop.Height())
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "\"" << w.title << "\" spans (" << w.OuterLeft() << ", " << w.OuterTop() << ") - ("
         << w.OuterRight() << ", " << w.OuterBottom() << ")";
}

using LitescopeJourney = JourneyTest;

// A folder of two patients' slices, the second file without Patient's Name: "下一副" onto it shows
// its own picture and no name, never the first file's name over the second file's pixels; "上一副"
// back shows the first name again.
TEST_F(LitescopeJourney, AFileWithoutAPatientsNameShowsNoneAfterOneWithIt) {
  std::optional<DemoStudy> study = MakeDemoStudy(suite(), 4, kSize);
  ASSERT_TRUE(study);
  const std::vector<std::string> ct = CtFileNames(*study);
  ASSERT_GE(ct.size(), 3u);
  const std::string folder = suite().Home() + "two/";
  fs::create_directories(folder);
  fs::copy_file(study->folder + "CT/" + ct[0], folder + "a.dcm");
  fs::copy_file(study->folder + "CT/" + ct[2], folder + "b.dcm");
  ASSERT_EQ(suite().Run("/usr/bin/dcmodify",
                        {"-nb", "-m", "(0010,0010)=PAT^ALPHA", folder + "a.dcm"}, seconds(60)),
            0);
  ASSERT_EQ(suite().Run("/usr/bin/dcmodify",
                        {"-nb", "-m", "(0010,0020)=BRAVO", "-ea", "(0010,0010)", folder + "b.dcm"},
                        seconds(60)),
            0);
  ASSERT_EQ(Output("dcmdump -q +P 0010,0010 " + Quoted(folder + "b.dcm")), "");

  const int pid = suite().Start("vxLitescope", {folder});
  ASSERT_GT(pid, 0);
  std::optional<Desktop::Window> w = WaitForWindow(desktop(), kTitle, pid, seconds(30));
  ASSERT_TRUE(w) << "the viewer's window did not show";
  const double unitX = w->width / 365.0, unitY = w->height / 342.0;
  auto view = [&] {
    return desktop().Grab(*w).copy(4, 4, int(355 * unitX) - 8, int(311 * unitY) - 8);
  };
  // The name is drawn at the picture's top left, "宋体" 13 pixels high.
  auto named = [&](const QImage& v) {
    return FindDrawnText(v, QRect(0, 0, v.width(), 60), "PAT^ALPHA", "宋体", -13).has_value();
  };
  QImage picture;
  EXPECT_TRUE(desktop().WaitUntil(
      [&] {
        picture = view();
        return named(picture);
      },
      seconds(20)))
      << "the first file's name does not show";
  desktop().Settle();

  const auto press = [&](double ux, double uy) {
    picture = view();
    desktop().Click(w->x + int(ux * unitX), w->y + int(uy * unitY));
    EXPECT_TRUE(desktop().WaitUntil([&] { return view() != picture; }, seconds(10)))
        << "the button left the picture as it was";
    desktop().Settle();
  };
  press(289 + 18, 322 + 7);  // "下一副"
  const QImage second = view();
  desktop().SaveScreenshot("litescope-no-name");
  EXPECT_FALSE(named(second)) << "the second file shows the first file's patient";
  EXPECT_GE(CountColours(second, 64), 16) << "the second file's picture does not show";
  press(221 + 18, 322 + 7);  // "上一副"
  EXPECT_TRUE(named(view())) << "the first file's name does not show again";
}

TEST_F(LitescopeJourney, AFolderShowsItsPicturesAndTheDumpKeepsTheElements) {
  std::optional<DemoStudy> study = MakeDemoStudy(suite(), kSlices, kSize);
  ASSERT_TRUE(study);
  const std::string folder = study->folder + "CT";
  const int pid = suite().Start("vxLitescope", {folder});
  ASSERT_GT(pid, 0);
  std::optional<Desktop::Window> mainWindow = WaitForWindow(desktop(), kTitle, pid, seconds(30));
  ASSERT_TRUE(mainWindow) << "the viewer's window did not show";
  EXPECT_TRUE(OnScreen(*mainWindow, desktop()));
  // The dialog is 365 x 342 units: the picture area is the top 355 x 311 of them.
  const double unitX = mainWindow->width / 365.0, unitY = mainWindow->height / 342.0;
  auto view = [&] {
    return desktop().Grab(*mainWindow).copy(4, 4, int(355 * unitX) - 8, int(311 * unitY) - 8);
  };
  auto shown = [&](const QImage& v) {
    return CountColours(v, 64) >= 16 && NonBackgroundShare(v) >= 0.05;
  };
  QImage picture;
  EXPECT_TRUE(desktop().WaitUntil(
      [&] {
        picture = view();
        return shown(picture);
      },
      seconds(20)))
      << "the picture area shows no picture: " << CountColours(picture, 64) << " colours";
  desktop().Settle();
  desktop().SaveScreenshot("litescope-folder");

  // "下一副" shows the next file of the folder: another slice of the head.
  auto at = [&](double ux, double uy) {
    return std::make_pair(mainWindow->x + int(ux * unitX), mainWindow->y + int(uy * unitY));
  };
  picture = view();
  const auto [nextX, nextY] = at(289 + 18, 322 + 7);
  desktop().Click(nextX, nextY);
  desktop().Click(nextX, nextY);
  EXPECT_TRUE(desktop().WaitUntil([&] { return view() != picture; }, seconds(10)))
      << "\"下一副\" left the picture as it was";
  desktop().Settle();
  EXPECT_TRUE(shown(view()));

  // "信息" opens the dump window on screen with text in it.
  const auto [infoX, infoY] = at(337 + 13, 317 + 11);
  desktop().Click(infoX, infoY);
  std::optional<Desktop::Window> dump = WaitForWindow(desktop(), kDumpTitle, pid, seconds(15));
  ASSERT_TRUE(dump) << "no dump window after \"信息\"";
  desktop().Settle();
  dump = desktop().Refresh(dump->id);
  ASSERT_TRUE(dump);
  EXPECT_TRUE(OnScreen(*dump, desktop()));
  EXPECT_GE(CountColours(desktop().Grab(*dump), 64), 3) << "the dump window shows no text";
  desktop().SaveScreenshot("litescope-dump");

  // "Save…" (at 322, 382, 50 x 14 of its 380 x 400 units) asks where; the typed path and Return
  // keep the dump there.
  const double dumpUnitX = dump->width / 380.0, dumpUnitY = dump->height / 400.0;
  const std::vector<Desktop::Window> before = desktop().Windows();
  desktop().Click(dump->x + int((322 + 25) * dumpUnitX), dump->y + int((382 + 7) * dumpUnitY));
  std::optional<Desktop::Window> ask = desktop().WaitForNewWindow(before, seconds(15));
  ASSERT_TRUE(ask) << "\"Save…\" opened no file dialog";
  desktop().Settle();
  desktop().SaveScreenshot("litescope-dump-save");
  const std::string saved = suite().Home() + "dump-shown.txt";
  desktop().Type(saved + "\n");
  ASSERT_TRUE(desktop().WaitUntil([&] { return fs::exists(saved) && fs::file_size(saved) > 0; },
                                  seconds(15)))
      << "no dump was saved at " << saved;
  desktop().WaitUntil([&] { return !desktop().Refresh(ask->id); }, seconds(30));
  const std::string text = ReadAll(saved);

  // The dump lists the elements of the file shown (found by the instance number the dump
  // names), each as "[GGGG,EEEE]VR" in the file's order; the picture's rows are its size.
  std::smatch number;
  ASSERT_TRUE(std::regex_search(text, number, std::regex(R"(\[0020,0013\]IS\(\s*\d+\) (\d+))")))
      << "the dump names no instance number:\n"
      << text;
  std::string shownFile;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string instance = Output("dcmdump -q +P 0020,0013 " + Quoted(entry.path().string()));
    std::smatch m;
    if (std::regex_search(instance, m, std::regex(R"(\[(\d+)\])")) && m[1] == number[1])
      shownFile = entry.path().string();
  }
  ASSERT_FALSE(shownFile.empty()) << "no file of the folder has instance " << number[1];
  // Two steps on from the first picture: not the first file of the series.
  EXPECT_NE(number[1].str(), "1");
  const auto elements = DatasetElements(shownFile);
  ASSERT_GT(elements.size(), 10u) << "dcmdump listed no elements of " << shownFile;
  size_t from = 0;
  for (const auto& [tag, vr] : elements) {
    const size_t found = text.find("[" + tag + "]" + vr, from);
    EXPECT_NE(found, std::string::npos) << "[" << tag << "]" << vr << " is missing from the dump:\n"
                                        << text;
    if (found != std::string::npos) from = found;
  }
  EXPECT_TRUE(
      std::regex_search(text, std::regex(R"(\[0028,0010\]US\(\s*2\) )" + std::to_string(kSize))))
      << text;
}

// The raw pixels of an uncompressed (explicit VR little endian) file: the value of its pixel data
// element, which is the file's last, found by its header.
std::string PixelBytes(const std::string& file, size_t bytes) {
  const std::string all = ReadAll(file);
  if (all.size() < bytes + 12) return {};
  const std::string header = all.substr(all.size() - bytes - 12, 12);
  const std::string expected = std::string("\xE0\x7F\x10\x00OW\0\0", 8);
  if (header.compare(0, 8, expected) != 0) return {};
  return all.substr(all.size() - bytes);
}

TEST_F(LitescopeJourney, TheWorkbenchsJpegSeriesIsDecodedIntoTheVolume) {
  constexpr int kSeries = 6;
  std::optional<DemoStudy> study = MakeDemoStudy(suite(), kSeries, kSize);
  ASSERT_TRUE(study);
  const std::string temp = suite().Home() + "temp/";
  fs::create_directories(temp);
  ASSERT_TRUE(Suite::WriteIni(suite().SharedIni(), "Voxamo", "TempSavePath", temp));
  // A lossless JPEG series made from the demo CT slices with DCMTK's encoder.
  const std::string series = suite().Home() + "jpeg/";
  fs::create_directories(series);
  const std::vector<std::string> names = CtFileNames(*study);
  ASSERT_EQ(names.size(), size_t(kSeries));
  for (const std::string& name : names)
    ASSERT_EQ(std::system(
                  ("dcmcjpeg " + Quoted(study->folder + "CT/" + name) + " " + Quoted(series + name))
                      .c_str()),
              0)
        << "dcmcjpeg could not compress " << name;
  const std::string exchange = suite().Home() + "jpeg-exchange.ini";
  ASSERT_TRUE(WriteExchangeFile(exchange, series, names));

  std::optional<Workbench> workbench = StartWorkbench(desktop(), suite(), exchange);
  ASSERT_TRUE(workbench);
  // The job the workbench hands over and the volume it names.
  std::string job, volume;
  std::vector<std::string> order;
  desktop().WaitUntil(
      [&] {
        const std::string own = CopyFolderIn(temp);
        if (own.empty()) return false;
        for (const auto& entry : fs::directory_iterator(own)) {
          const std::string name = entry.path().filename().string();
          if (name.rfind("vq", 0) != 0 || entry.path().extension() != ".ini") continue;
          const std::string text = ReadAll(entry.path().string());
          std::smatch m;
          if (!std::regex_search(text, m, std::regex(R"(FileCount=(\d+))")) ||
              std::stoi(m[1]) != kSeries)
            continue;
          if (!std::regex_search(text, m, std::regex(R"(\nID=(\d+))"))) continue;
          job = entry.path().string();
          volume = DecodedVolumeOf(text);
          if (volume.empty()) continue;
          order.clear();
          for (int i = 0; i < kSeries; ++i) {
            std::smatch f;
            if (std::regex_search(text, f,
                                  std::regex("\\nFile" + std::to_string(i) + "=([^\\r\\n]+)")))
              order.push_back(f[1]);
          }
          return true;
        }
        return false;
      },
      seconds(60));
  ASSERT_FALSE(job.empty()) << "the workbench handed no batch job over";
  ASSERT_EQ(order.size(), size_t(kSeries)) << ReadAll(job);
  // The volume holds the files' pixels in the job's order, as stored before compression.
  std::string expected;
  for (const std::string& file : order) {
    const std::string name = fs::path(file).filename().string();
    const std::string pixels = PixelBytes(study->folder + "CT/" + name, size_t(kSize) * kSize * 2);
    ASSERT_FALSE(pixels.empty()) << "no plain pixel data at the end of " << name;
    expected += pixels;
  }
  std::string written;
  EXPECT_TRUE(desktop().WaitUntil(
      [&] {
        std::error_code ec;
        if (fs::file_size(volume, ec) != expected.size()) return false;
        written = ReadAll(volume);
        return written == expected;
      },
      seconds(60)))
      << "the volume " << volume << " holds " << written.size() << " bytes, " << expected.size()
      << " expected" << (written.size() == expected.size() ? " (other values)" : "");

  // The workbench reloads the series: its thumbnail shows the head (the skull's white), not the
  // placeholder of undecoded pixels.
  auto white = [&] {
    const QImage shot = desktop().Grab(workbench->window);
    int n = 0;
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x) n += (shot.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF;
    return n;
  };
  EXPECT_TRUE(desktop().WaitUntil([&] { return white() >= 300; }, seconds(30)))
      << "the series' thumbnail does not show the decoded head";
  desktop().Settle();
  desktop().SaveScreenshot("litescope-handoff-workbench");
  EXPECT_TRUE(suite().Running(workbench->pid));
}

// ---- the scale bar ----------------------------------------------------------------------------

// 256 x 256 pixels of 0.7 mm, black with two white columns two pixels wide whose middles lie
// 127 pixels apart (63.5 and 190.5 pixels from the left edge's middle).
constexpr double kSpacing = 0.7;
constexpr double kLineGap = 127.0;
bool WriteLinesImage(const std::string& path) {
  DcmFileFormat file;
  DcmDataset* d = file.getDataset();
  char uid[100];
  std::vector<Uint16> pixels(256 * 256, 0);
  for (int y = 0; y < 256; ++y)
    for (int x : {63, 64, 190, 191}) pixels[std::size_t(y) * 256 + x] = 1000;
  const bool ok =
      d->putAndInsertString(DCM_SOPClassUID, UID_CTImageStorage).good() &&
      d->putAndInsertString(DCM_SOPInstanceUID, dcmGenerateUniqueIdentifier(uid)).good() &&
      d->putAndInsertString(DCM_PatientName, "Lines^Scale").good() &&
      d->putAndInsertString(DCM_Modality, "CT").good() &&
      d->putAndInsertUint16(DCM_SamplesPerPixel, 1).good() &&
      d->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2").good() &&
      d->putAndInsertUint16(DCM_Rows, 256).good() &&
      d->putAndInsertUint16(DCM_Columns, 256).good() &&
      d->putAndInsertUint16(DCM_BitsAllocated, 16).good() &&
      d->putAndInsertUint16(DCM_BitsStored, 16).good() &&
      d->putAndInsertUint16(DCM_HighBit, 15).good() &&
      d->putAndInsertUint16(DCM_PixelRepresentation, 0).good() &&
      d->putAndInsertString(DCM_PixelSpacing, "0.7\\0.7").good() &&
      d->putAndInsertString(DCM_WindowCenter, "500").good() &&
      d->putAndInsertString(DCM_WindowWidth, "1000").good() &&
      d->putAndInsertUint16Array(DCM_PixelData, pixels.data(), pixels.size()).good();
  return ok && file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good();
}

// What the view shows of the two lines and the vertical bar.
struct BarReading {
  double zoom = 0;          // display pixels per image pixel, from the lines' distance
  int top = 0, bottom = 0;  // the vertical bar's white run, its end ticks included
};

bool White(QRgb p) { return qRed(p) >= 240 && qGreen(p) >= 240 && qBlue(p) >= 240; }

std::optional<BarReading> ReadBar(const QImage& view) {
  BarReading r;
  const int w = view.width(), h = view.height(), middle = h / 2;
  // The lines: the runs of bright pixels along the middle row, left of the bar's strip.
  std::vector<double> centres;
  for (int x = 0; x < w - 45;) {
    if (qGray(view.pixel(x, middle)) < 128) {
      ++x;
      continue;
    }
    const int from = x;
    while (x < w - 45 && qGray(view.pixel(x, middle)) >= 128) ++x;
    centres.push_back((from + x - 1) / 2.0);
  }
  if (centres.size() != 2) return std::nullopt;
  r.zoom = (centres[1] - centres[0]) / kLineGap;
  // The bar: the white column nearest to x = w - 25 that crosses the middle row.
  int barX = -1;
  for (int x = w - 35; x < w - 15 && barX < 0; ++x)
    if (White(view.pixel(x, middle)) && White(view.pixel(x, middle - 20)) &&
        White(view.pixel(x, middle + 20)))
      barX = x;
  if (barX < 0) return std::nullopt;
  r.top = r.bottom = middle;
  while (r.top > 0 && White(view.pixel(barX, r.top - 1))) --r.top;
  while (r.bottom < h - 1 && White(view.pixel(barX, r.bottom + 1))) ++r.bottom;
  return r;
}

TEST_F(LitescopeJourney, TheScaleBarSpansItsLengthFittedAndZoomed) {
  const std::string folder = suite().Home() + "lines/";
  fs::create_directories(folder);
  ASSERT_TRUE(WriteLinesImage(folder + "lines.dcm"));
  const int pid = suite().Start("vxLitescope", {folder + "lines.dcm"});
  ASSERT_GT(pid, 0);
  std::optional<Desktop::Window> w = WaitForWindow(desktop(), kTitle, pid, seconds(30));
  ASSERT_TRUE(w) << "the viewer's window did not show";
  const double unitX = w->width / 365.0, unitY = w->height / 342.0;
  const QRect viewRect(0, 0, int(355 * unitX), int(311 * unitY));
  auto view = [&] { return desktop().Grab(*w).copy(viewRect); };
  ASSERT_TRUE(desktop().WaitUntil([&] { return ReadBar(view()).has_value(); }, seconds(20)))
      << "the lines and the bar do not show";
  desktop().Settle();

  // The bar's length in image pixels times the spacing is one of the lengths a bar takes (its
  // label's: 1, 2, 3, 5, 7, 10, 15, 20, 30, 50, ... mm), between a quarter and two thirds of the
  // view's height.
  auto check = [&](const char* when) {
    SCOPED_TRACE(when);
    const std::optional<BarReading> r = ReadBar(view());
    ASSERT_TRUE(r);
    const double spanned = (r->bottom - r->top) / r->zoom * kSpacing;
    double nearest = 0;
    for (const double mm :
         {1, 2, 3, 5, 7, 10, 15, 20, 30, 50, 70, 100, 150, 200, 300, 500, 700, 1000})
      if (std::abs(mm - spanned) < std::abs(nearest - spanned)) nearest = mm;
    EXPECT_NEAR(spanned, nearest, nearest * 0.03 + 1.0)
        << (r->bottom - r->top) << " display pixels at zoom " << r->zoom << " span " << spanned
        << " mm, no length a bar takes";
    EXPECT_GE(r->bottom - r->top, viewRect.height() / 4 - 2);
    EXPECT_LE(r->bottom - r->top, viewRect.height() * 2 / 3 + 2);
  };
  check("fitted");
  desktop().SaveScreenshot("litescope-scale-bar-fitted");

  // The right-click menu's "缩放" (its second entry), then a drag upwards zooms in about the
  // point pressed.
  const int cx = w->x + viewRect.width() / 2, cy = w->y + viewRect.height() / 2;
  const QImage fitted = view();
  desktop().Click(cx, cy, 3);
  ASSERT_TRUE(desktop().WaitUntil(
      [&] { return desktop().Windows().size() > 1 || view() != fitted; }, seconds(5)));
  desktop().Settle(milliseconds(200), seconds(3));
  desktop().Key("Down");
  desktop().Key("Down");
  desktop().Key("Return");
  desktop().Settle(milliseconds(200), seconds(3));
  desktop().Drag(cx, cy, cx, cy - 6, 2);
  ASSERT_TRUE(desktop().WaitUntil(
      [&] {
        const std::optional<BarReading> r = ReadBar(view());
        return r && r->zoom > ReadBar(fitted)->zoom * 1.15;
      },
      seconds(10)))
      << "the drag did not zoom in";
  desktop().Settle();
  check("zoomed");
  desktop().SaveScreenshot("litescope-scale-bar-zoomed");
}

// ---- a file name with a line break ------------------------------------------------------------

// A JPEG series whose folder holds a file named with a line break, loaded with "本地文件夹": the
// job names links under safe names, the volume holds every file's pixels in the job's order, and
// the thumbnail shows the head.
TEST_F(LitescopeJourney, AJpegSeriesWithALineBreakInAFileNameIsDecoded) {
  constexpr int kSeries = 4;
  std::optional<DemoStudy> study = MakeDemoStudy(suite(), kSeries, kSize);
  ASSERT_TRUE(study);
  const std::string temp = suite().Home() + "temp/";
  fs::create_directories(temp);
  ASSERT_TRUE(Suite::WriteIni(suite().SharedIni(), "Voxamo", "TempSavePath", temp));
  const std::string series = suite().Home() + "jpeg/";
  fs::create_directories(series);
  const std::vector<std::string> names = CtFileNames(*study);
  ASSERT_EQ(names.size(), size_t(kSeries));
  // The plain file each compressed one came from, by the compressed file's name.
  std::map<std::string, std::string> plainOf;
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string name = i == 1 ? "slice\nnext.dcm" : names[i];
    ASSERT_EQ(std::system(("dcmcjpeg " + Quoted(study->folder + "CT/" + names[i]) + " " +
                           Quoted(series + "out.dcm"))
                              .c_str()),
              0);
    fs::rename(series + "out.dcm", series + name);
    plainOf[name] = study->folder + "CT/" + names[i];
  }

  std::optional<Workbench> wb = StartWorkbench(desktop(), suite());
  ASSERT_TRUE(wb);
  // "本地文件夹" (85 x 34 units at (572, 50), following the window's right edge), the folder typed.
  desktop().Click(wb->window.x + wb->window.width - int((657 - 572 - 42.5) * kMainUnitX),
                  wb->window.y + int((50 + 17) * kMainUnitY));
  std::optional<Desktop::Window> ask = desktop().FindWindow("选择打开路径", seconds(15));
  ASSERT_TRUE(ask) << "\"本地文件夹\" opened no folder dialog";
  desktop().Settle();
  desktop().Type(series.substr(0, series.size() - 1));
  desktop().Settle(milliseconds(300), seconds(5));
  desktop().Key("Return");
  if (!desktop().WaitUntil([&] { return !desktop().Refresh(ask->id); }, seconds(10)))
    desktop().Key("Return");
  ASSERT_TRUE(desktop().WaitUntil([&] { return !desktop().Refresh(ask->id); }, seconds(10)))
      << "the folder dialog stayed open";

  // The job and its links.
  std::string job, volume;
  std::vector<std::string> order;
  desktop().WaitUntil(
      [&] {
        const std::string own = CopyFolderIn(temp);
        if (own.empty()) return false;
        for (const auto& entry : fs::directory_iterator(own)) {
          const std::string name = entry.path().filename().string();
          if (name.rfind("vq", 0) != 0 || entry.path().extension() != ".ini") continue;
          const std::string text = ReadAll(entry.path().string());
          std::smatch m, path;
          if (!std::regex_search(text, m, std::regex(R"(\nID=(\d+))")) ||
              !std::regex_search(text, path, std::regex(R"(\nFilePath=([^\r\n]+))")))
            continue;
          order.clear();
          for (int i = 0; i < kSeries; ++i) {
            std::smatch f;
            if (!std::regex_search(text, f,
                                   std::regex("\\nFile" + std::to_string(i) + "=([^\\r\\n]+)")))
              return false;
            std::error_code ec;
            const fs::path file = fs::path(path[1].str()) / f[1].str();
            const fs::path target = fs::is_symlink(file, ec) ? fs::read_symlink(file, ec) : file;
            order.push_back(target.filename().string());
          }
          job = entry.path().string();
          volume = DecodedVolumeOf(text);
          if (volume.empty()) continue;
          return true;
        }
        return false;
      },
      seconds(60));
  ASSERT_FALSE(job.empty()) << "the workbench handed no batch job over";
  std::string expected;
  for (const std::string& name : order) {
    ASSERT_TRUE(plainOf.count(name)) << "the job names " << name;
    const std::string pixels = PixelBytes(plainOf[name], size_t(kSize) * kSize * 2);
    ASSERT_FALSE(pixels.empty());
    expected += pixels;
  }
  std::string written;
  EXPECT_TRUE(desktop().WaitUntil(
      [&] {
        std::error_code ec;
        if (fs::file_size(volume, ec) != expected.size()) return false;
        written = ReadAll(volume);
        return written == expected;
      },
      seconds(60)))
      << "the volume " << volume << " holds " << written.size() << " bytes, " << expected.size()
      << " expected";
  auto white = [&] {
    const QImage shot = desktop().Grab(wb->window);
    int n = 0;
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x) n += (shot.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF;
    return n;
  };
  EXPECT_TRUE(desktop().WaitUntil([&] { return white() >= 300; }, seconds(30)))
      << "the series' thumbnail does not show the decoded head";
  desktop().Settle();
  desktop().SaveScreenshot("litescope-handoff-line-break");
}

// ---- multi-frame and colour files through the hand-off --------------------------------------

// A picture of the test's own: samples by pixel, frames one after another.
struct Frames {
  int columns = 0, rows = 0, samples = 1, count = 1;
  std::vector<Uint8> samplesByPixel;
  size_t FrameBytes() const { return size_t(columns) * rows * samples; }
};

// Writes it uncompressed as 8-bit secondary capture, colour by pixel or (planar 1) by plane.
bool WriteFrames(const std::string& path, const Frames& f, int planar, const std::string& patient) {
  DcmFileFormat file;
  DcmDataset* d = file.getDataset();
  char uid[100];
  std::vector<Uint8> stored = f.samplesByPixel;
  if (planar == 1) {
    const size_t pixels = size_t(f.columns) * f.rows;
    for (int n = 0; n < f.count; ++n)
      for (int k = 0; k < f.samples; ++k)
        for (size_t p = 0; p < pixels; ++p)
          stored[n * f.FrameBytes() + k * pixels + p] =
              f.samplesByPixel[n * f.FrameBytes() + p * f.samples + k];
  }
  bool ok =
      d->putAndInsertString(DCM_SOPClassUID, UID_SecondaryCaptureImageStorage).good() &&
      d->putAndInsertString(DCM_SOPInstanceUID, dcmGenerateUniqueIdentifier(uid)).good() &&
      d->putAndInsertString(DCM_SeriesInstanceUID, dcmGenerateUniqueIdentifier(uid)).good() &&
      d->putAndInsertString(DCM_PatientName, patient.c_str()).good() &&
      d->putAndInsertString(DCM_Modality, "OT").good() &&
      d->putAndInsertUint16(DCM_SamplesPerPixel, Uint16(f.samples)).good() &&
      d->putAndInsertString(DCM_PhotometricInterpretation, f.samples == 3 ? "RGB" : "MONOCHROME2")
          .good() &&
      d->putAndInsertUint16(DCM_Rows, Uint16(f.rows)).good() &&
      d->putAndInsertUint16(DCM_Columns, Uint16(f.columns)).good() &&
      d->putAndInsertUint16(DCM_BitsAllocated, 8).good() &&
      d->putAndInsertUint16(DCM_BitsStored, 8).good() &&
      d->putAndInsertUint16(DCM_HighBit, 7).good() &&
      d->putAndInsertUint16(DCM_PixelRepresentation, 0).good() &&
      d->putAndInsertString(DCM_PixelSpacing, "1\\1").good() &&
      d->putAndInsertUint8Array(DCM_PixelData, stored.data(), stored.size()).good();
  if (f.samples == 3)
    ok = ok && d->putAndInsertUint16(DCM_PlanarConfiguration, Uint16(planar)).good();
  if (f.samples == 1)
    ok = ok && d->putAndInsertString(DCM_WindowCenter, "128").good() &&
         d->putAndInsertString(DCM_WindowWidth, "256").good();
  if (f.count > 1)
    ok = ok && d->putAndInsertString(DCM_NumberOfFrames, std::to_string(f.count).c_str()).good();
  return ok && file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good();
}

// Every frame as DCMTK's own tool decodes the file (dcmdjpeg or dcmdrle), samples by pixel.
std::vector<Uint8> DcmtkFrames(const std::string& tool, const std::string& compressed,
                               const std::string& scratch) {
  if (std::system((tool + " " + Quoted(compressed) + " " + Quoted(scratch)).c_str()) != 0)
    return {};
  DcmFileFormat file;
  if (file.loadFile(scratch.c_str()).bad()) return {};
  DcmDataset* d = file.getDataset();
  Uint16 rows = 0, columns = 0, samples = 1, planar = 0;
  d->findAndGetUint16(DCM_Rows, rows);
  d->findAndGetUint16(DCM_Columns, columns);
  d->findAndGetUint16(DCM_SamplesPerPixel, samples);
  d->findAndGetUint16(DCM_PlanarConfiguration, planar);
  const Uint8* data = nullptr;
  unsigned long count = 0;
  if (d->findAndGetUint8Array(DCM_PixelData, data, &count).bad() || data == nullptr) return {};
  std::vector<Uint8> out(data, data + count);
  if (planar == 1 && samples > 1) {
    const size_t pixels = size_t(rows) * columns, frame = pixels * samples;
    for (size_t n = 0; n + frame <= out.size(); n += frame)
      for (size_t k = 0; k < samples; ++k)
        for (size_t p = 0; p < pixels; ++p) out[n + p * samples + k] = data[n + k * pixels + p];
  }
  return out;
}

// The workbench's viewer picture: 570 x 441 dialog units from (1, 16), under the 40-pixel tool
// bar and left of the frame strip.
QRect PictureArea(const Desktop::Window& main) {
  const int left = main.x + int(1 * kMainUnitX + 0.5), top = main.y + int(16 * kMainUnitY + 0.5);
  return QRect(left + 4, top + 40, int(570 * kMainUnitX) - 36, int(441 * kMainUnitY) - 50);
}

// Where the pictures of this part lie on screen: each has a white border two pixels wide, found
// from the sides of the picture area inward along its middle row.
struct Placed {
  double left = 0, scale = 0;
  int y = 0;
  QPoint At(double imageX) const { return QPoint(int(left + (imageX + 0.5) * scale), y); }
};
std::optional<Placed> Place(const QImage& area, int columns) {
  const int y = area.height() / 2;
  auto bright = [&](int x) {
    const QRgb c = area.pixel(x, y);
    return qRed(c) > 200 && qGreen(c) > 200 && qBlue(c) > 200;
  };
  int left = 0, right = area.width() - 1;
  while (left < area.width() && !bright(left)) ++left;
  while (right > left && !bright(right)) --right;
  if (right - left < columns) return std::nullopt;
  return Placed{double(left), double(right - left + 1) / columns, y};
}

bool Near(QRgb c, int r, int g, int b, int tolerance) {
  return std::abs(qRed(c) - r) <= tolerance && std::abs(qGreen(c) - g) <= tolerance &&
         std::abs(qBlue(c) - b) <= tolerance;
}

class HandoffJourney : public LitescopeJourney {
 protected:
  std::string Temp() { return suite().Home() + "temp/"; }
  std::string Series() { return suite().Home() + "series/"; }

  void SetUp() override {
    LitescopeJourney::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    fs::create_directories(Temp());
    fs::create_directories(Series());
    ASSERT_TRUE(Suite::WriteIni(suite().SharedIni(), "Voxamo", "TempSavePath", Temp()));
  }

  // The workbench opened on the one file by an exchange file.
  std::optional<Workbench> Open(const std::string& name) {
    const std::string exchange = suite().Home() + "exchange.ini";
    if (!WriteExchangeFile(exchange, Series(), {name})) return std::nullopt;
    return StartWorkbench(desktop(), suite(), exchange);
  }

  // The volume the simple viewer writes for the series, once it holds `bytes` bytes.
  std::string WaitForVolume(size_t bytes) {
    std::string written;
    desktop().WaitUntil(
        [&] {
          const std::string own = CopyFolderIn(Temp());
          if (own.empty()) return false;
          // The decoder writes into a folder of its own below the copy's.
          std::error_code ec;
          for (const auto& entry : fs::recursive_directory_iterator(own, ec)) {
            if (entry.path().extension() == ".vol" && fs::file_size(entry.path(), ec) == bytes) {
              written = ReadAll(entry.path().string());
              return written.size() == bytes;
            }
          }
          return false;
        },
        seconds(90));
    return written;
  }

  // The workbench opened on the series' `file`, and the volume the simple viewer writes checked
  // to hold `samples` (`what` they are).
  std::optional<Workbench> OpenWithVolume(const std::string& file,
                                          const std::vector<Uint8>& samples,
                                          const std::string& what) {
    std::optional<Workbench> wb = Open(file);
    if (!wb) return wb;
    const std::string volume = WaitForVolume(samples.size());
    EXPECT_EQ(volume, std::string(samples.begin(), samples.end()))
        << "the volume does not hold " << what;
    return wb;
  }

  // A double click on the first thumbnail; waits until the viewer shows one of the frames
  // (`shown` answers which, -1 for none).
  int OpenViewer(const Workbench& wb, const std::function<int(const QImage&)>& shown) {
    // Not while the workbench still takes the decoded volume in and redraws the card: a busy
    // machine can hold that past the volume's last byte.
    desktop().Settle(milliseconds(500), seconds(30));
    desktop().DoubleClick(wb.window.x + kFirstThumbX, wb.window.y + kFirstThumbY);
    int frame = -1;
    desktop().WaitUntil(
        [&] {
          frame = shown(desktop().Grab().copy(PictureArea(wb.window)));
          return frame >= 0;
        },
        seconds(30));
    return frame;
  }

  // Steps the viewer with the mouse wheel from one end of the series to the other: the frames
  // shown on the way, in order.
  std::vector<int> StepThrough(const Workbench& wb, int count,
                               const std::function<int(const QImage&)>& shown,
                               const std::string& shots) {
    const QRect area = PictureArea(wb.window);
    const int cx = area.center().x(), cy = area.center().y();
    auto now = [&] { return shown(desktop().Grab().copy(area)); };
    // Wheel up to the first frame: until a turn changes nothing for a while (a turn that steps
    // redraws a small frame well within it, even on a loaded machine).
    for (int i = 0; i <= count; ++i) {
      const int before = now();
      desktop().Click(cx, cy, 4);
      if (!desktop().WaitUntil(
              [&] {
                const int f = now();
                return f >= 0 && f != before;
              },
              seconds(6)))
        break;
    }
    desktop().Settle();
    std::vector<int> seen = {now()};
    desktop().SaveScreenshot(shots + "-first");
    for (int i = 1; i < count; ++i) {
      const int before = seen.back();
      desktop().Click(cx, cy, 5);
      int f = -1;
      desktop().WaitUntil(
          [&] {
            f = now();
            return f >= 0 && f != before;
          },
          seconds(15));
      seen.push_back(f);
      if (i == count / 2) desktop().SaveScreenshot(shots + "-middle");
    }
    desktop().Settle();
    desktop().SaveScreenshot(shots + "-last");
    return seen;
  }
};

// Frames stepped from one end to the other: each frame once, in the order of the file.
::testing::AssertionResult EveryFrameInTurn(const std::vector<int>& seen, int count) {
  std::vector<int> forward(static_cast<size_t>(count)), backward(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) forward[size_t(i)] = i, backward[size_t(i)] = count - 1 - i;
  if (seen == forward || seen == backward) return ::testing::AssertionSuccess();
  std::ostringstream text;
  for (int f : seen) text << f << " ";
  return ::testing::AssertionFailure() << "frames shown in turn: " << text.str();
}

// A 12-frame JPEG lossless grey file (an angiography run): the workbench hands it to the simple
// viewer, whose volume holds each frame exactly as DCMTK's decoder gives it, and its viewer shows
// every frame in turn under the wheel. Frame n is dark with a bright band at the n-th twelfth.
TEST_F(HandoffJourney, MultiFrameJpegLosslessShowsEveryFrame) {
  constexpr int kFrames = 12, kColumns = 96, kRows = 48;
  Frames f{kColumns, kRows, 1, kFrames, {}};
  for (int n = 0; n < kFrames; ++n)
    for (int y = 0; y < kRows; ++y)
      for (int x = 0; x < kColumns; ++x) {
        const bool border = x < 2 || y < 2 || x >= kColumns - 2 || y >= kRows - 2;
        const bool band = x / 8 == n && y >= 8 && y < kRows - 8;
        f.samplesByPixel.push_back(Uint8(border || band ? 255 : 20 + (x + y + n) % 16));
      }
  const std::string native = suite().Home() + "cine-native.dcm";
  ASSERT_TRUE(WriteFrames(native, f, 0, "Cine^Lossless"));
  ASSERT_EQ(
      std::system(("dcmcjpeg " + Quoted(native) + " " + Quoted(Series() + "cine.dcm")).c_str()), 0);
  const std::vector<Uint8> decoded =
      DcmtkFrames("dcmdjpeg", Series() + "cine.dcm", suite().Home() + "cine-decoded.dcm");
  ASSERT_EQ(decoded, f.samplesByPixel) << "DCMTK's decode of the lossless file";

  std::optional<Workbench> wb =
      OpenWithVolume("cine.dcm", decoded, "every frame as DCMTK decodes it");
  ASSERT_TRUE(wb);

  auto shown = [&](const QImage& area) {
    const std::optional<Placed> at = Place(area, kColumns);
    if (!at) return -1;
    int frame = -1;
    for (int n = 0; n < kFrames; ++n) {
      const int grey = qGray(area.pixel(at->At(8 * n + 4)));
      if (grey > 200) {
        if (frame >= 0) return -1;
        frame = n;
      } else if (grey > 90) {
        return -1;
      }
    }
    return frame;
  };
  ASSERT_GE(OpenViewer(*wb, shown), 0) << "the viewer shows none of the file's frames";
  EXPECT_TRUE(
      EveryFrameInTurn(StepThrough(*wb, kFrames, shown, "litescope-cine-lossless"), kFrames));
  EXPECT_TRUE(suite().Running(wb->pid));
}

// A 3-frame colour JPEG baseline file (YCbCr 4:2:2, an ultrasound loop): the volume holds DCMTK's
// decode of each frame, and the viewer shows each frame's colours under the wheel.
TEST_F(HandoffJourney, MultiFrameColourJpegBaselineShowsEveryFrame) {
  constexpr int kFrames = 3, kColumns = 96, kRows = 48;
  const std::uint32_t colours[3] = {0xE02020, 0x20C040, 0x3040E0};
  Frames f{kColumns, kRows, 3, kFrames, {}};
  for (int n = 0; n < kFrames; ++n)
    for (int y = 0; y < kRows; ++y)
      for (int x = 0; x < kColumns; ++x) {
        const bool border = x < 2 || y < 2 || x >= kColumns - 2 || y >= kRows - 2;
        const std::uint32_t c = border ? 0xFFFFFF : colours[(x / 32 + n) % 3];
        for (int k : {16, 8, 0}) f.samplesByPixel.push_back(Uint8(c >> k));
      }
  const std::string native = suite().Home() + "loop-native.dcm";
  ASSERT_TRUE(WriteFrames(native, f, 0, "Loop^Baseline"));
  ASSERT_EQ(
      std::system(("dcmcjpeg +eb " + Quoted(native) + " " + Quoted(Series() + "loop.dcm")).c_str()),
      0);
  EXPECT_NE(Output("dcmdump -q +P 0028,0004 " + Quoted(Series() + "loop.dcm")).find("YBR_FULL_422"),
            std::string::npos);
  const std::vector<Uint8> decoded =
      DcmtkFrames("dcmdjpeg", Series() + "loop.dcm", suite().Home() + "loop-decoded.dcm");
  ASSERT_EQ(decoded.size(), f.samplesByPixel.size());

  std::optional<Workbench> wb =
      OpenWithVolume("loop.dcm", decoded, "every frame as DCMTK decodes it");
  ASSERT_TRUE(wb);

  // The frame whose three thirds show DCMTK's decoded colours at their middles.
  auto shown = [&](const QImage& area) {
    const std::optional<Placed> at = Place(area, kColumns);
    if (!at) return -1;
    for (int n = 0; n < kFrames; ++n) {
      bool all = true;
      for (int third = 0; third < 3 && all; ++third) {
        const size_t i =
            (size_t(n) * kRows * kColumns + size_t(kRows / 2) * kColumns + third * 32 + 16) * 3;
        all = Near(area.pixel(at->At(third * 32 + 16)), decoded[i], decoded[i + 1], decoded[i + 2],
                   10);
      }
      if (all) return n;
    }
    return -1;
  };
  ASSERT_GE(OpenViewer(*wb, shown), 0) << "the viewer shows none of the file's frames";
  EXPECT_TRUE(
      EveryFrameInTurn(StepThrough(*wb, kFrames, shown, "litescope-cine-baseline"), kFrames));
  EXPECT_TRUE(suite().Running(wb->pid));
}

// An RGB picture stored by plane and compressed with dcmcrle: DCMTK decodes it by plane, and the
// workbench shows its colours.
TEST_F(HandoffJourney, AnRlePictureStoredByPlaneShowsItsColours) {
  constexpr int kColumns = 64, kRows = 32;
  const std::uint32_t colours[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00};
  Frames f{kColumns, kRows, 3, 1, {}};
  for (int y = 0; y < kRows; ++y)
    for (int x = 0; x < kColumns; ++x) {
      const bool border = x < 2 || y < 2 || x >= kColumns - 2 || y >= kRows - 2;
      const std::uint32_t c = border ? 0xFFFFFF : colours[x / 16];
      for (int k : {16, 8, 0}) f.samplesByPixel.push_back(Uint8(c >> k));
    }
  const std::string native = suite().Home() + "planes-native.dcm";
  ASSERT_TRUE(WriteFrames(native, f, 1, "Planes^Rle"));
  ASSERT_EQ(
      std::system(("dcmcrle " + Quoted(native) + " " + Quoted(Series() + "planes.dcm")).c_str()),
      0);
  EXPECT_EQ(DcmtkFrames("dcmdrle", Series() + "planes.dcm", suite().Home() + "planes-decoded.dcm"),
            f.samplesByPixel);

  std::optional<Workbench> wb =
      OpenWithVolume("planes.dcm", f.samplesByPixel, "the picture by pixel");
  ASSERT_TRUE(wb);
  auto shown = [&](const QImage& area) {
    const std::optional<Placed> at = Place(area, kColumns);
    if (!at) return -1;
    for (int stripe = 0; stripe < 4; ++stripe) {
      const std::uint32_t c = colours[stripe];
      if (!Near(area.pixel(at->At(stripe * 16 + 8)), c >> 16 & 0xFF, c >> 8 & 0xFF, c & 0xFF, 6))
        return -1;
    }
    return 0;
  };
  EXPECT_EQ(OpenViewer(*wb, shown), 0) << "the viewer does not show the four stripes' colours";
  desktop().Settle();
  desktop().SaveScreenshot("litescope-rle-by-plane");
}

// ---- long and large cine loops, and a decoder that does not finish -----------------------------

// The workbench's progress bar (1060): 84 x 12 dialog units at (572, 443) of its main window.
QRect ProgressBarArea(const Desktop::Window& main) {
  return QRect(main.x + int(572 * kMainUnitX) + 2, main.y + int(443 * kMainUnitY) + 2,
               int(84 * kMainUnitX) - 4, int(12 * kMainUnitY) - 4);
}

// A message box of the workbench (a new window of its process titled "vxSlicora") within the
// time; its picture is read for `text`.
std::optional<Desktop::Window> WorkbenchBox(Desktop& desktop, const Workbench& wb,
                                            const std::vector<Desktop::Window>& before,
                                            milliseconds timeout) {
  std::optional<Desktop::Window> box;
  desktop.WaitUntil(
      [&] {
        for (const Desktop::Window& w : desktop.Windows()) {
          const bool old = std::any_of(before.begin(), before.end(),
                                       [&](const Desktop::Window& b) { return b.id == w.id; });
          if (!old && w.viewable && w.pid == wb.pid && w.id != wb.window.id &&
              w.title == "vxSlicora")
            box = w;
        }
        return box.has_value();
      },
      timeout);
  if (box) {
    desktop.Settle();
    box = desktop.Refresh(box->id);
  }
  return box;
}

// What the workbench may say of a series handed to the simple viewer: its frames left out, or
// why it was not decoded.
const std::vector<std::string> kHandoffNotices = {
    "超出部分的 76 帧未载入。",         "未能解码：文件无法读取或无法解码。",
    "未能解码：解码程序意外结束。",     "未能解码：内存不足。",
    "未能解码：解码任务文件无法使用。", "未能解码：序列中的文件不存在。",
    "未能解码：图像大小与序列不一致。", "未能解码：解码结果无法写入。"};

// The one of the texts that a dialog's picture shows best: the one found at the highest
// correlation (texts of one shape all match loosely).
std::string BestDialogText(const QImage& shot, const std::vector<std::string>& texts) {
  std::string best;
  double bestMatch = 0.0;
  for (const std::string& text : texts) {
    double match = 0.0;
    for (double least = 0.5; least < 1.0; least += 0.01) {
      if (!FindDialogText(shot, shot.rect(), text, least)) break;
      match = least;
    }
    if (match > bestMatch) {
      bestMatch = match;
      best = text;
    }
  }
  return best;
}

// The pid of a running program started from the file at `path` (its /proc/<pid>/exe), or -1.
int RunningProgram(const std::string& path) {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code ec;
    if (fs::read_symlink(entry.path() / "exe", ec) == fs::path(path) && !ec) return std::stoi(name);
  }
  return -1;
}

// Encapsulated pixel data of the fragments, after an empty offset table.
std::string EncapsulatedPixels(const std::vector<std::string>& fragments) {
  std::string b =
      U16(0x7FE0) + U16(0x0010) + "OB" + std::string(2, '\0') + U32(0xFFFFFFFF) + Item(0xE000, "");
  for (const std::string& f : fragments) b += Item(0xE000, f.size() % 2 ? f + '\0' : f);
  return b + Item(0xE0DD, "");
}

// The head of a grey multi-frame file of the syntax, up to its pixel data.
std::string MultiFrameHead(const std::string& syntax, const std::string& patient, int columns,
                           int rows, int frames, int bits = 8) {
  return std::string(128, '\0') + "DICM" + El(0x0002, 0x0010, "UI", syntax) +
         El(0x0008, 0x0016, "UI", UID_UltrasoundMultiframeImageStorage) +
         El(0x0008, 0x0018, "UI", "1.2.826.0.1.3680043.9.7.5.1") + El(0x0008, 0x0060, "CS", "US") +
         El(0x0010, 0x0010, "PN", patient) +
         El(0x0020, 0x000E, "UI", "1.2.826.0.1.3680043.9.7.5.2") + El(0x0020, 0x0013, "IS", "1") +
         Us(0x0028, 0x0002, 1) + El(0x0028, 0x0004, "CS", "MONOCHROME2") +
         El(0x0028, 0x0008, "IS", std::to_string(frames)) + Us(0x0028, 0x0010, rows) +
         Us(0x0028, 0x0011, columns) + Us(0x0028, 0x0100, bits) + Us(0x0028, 0x0101, bits) +
         Us(0x0028, 0x0102, bits - 1) + Us(0x0028, 0x0103, 0) + El(0x0028, 0x1050, "DS", "128") +
         El(0x0028, 0x1051, "DS", "256");
}

// A cine loop of 70,000 frames of 8 x 8 pixels in RLE (9 MB) at `path`; sample (x, y) of frame f
// is `LoopSample`.
constexpr int kLoopFrames = 70000, kLoopSide = 8;
Uint8 LoopSample(int f, int x, int y) { return Uint8((f * 7 + x * 16 + y * 2) & 0xFF); }
void WriteLongLoop(const std::string& path) {
  std::vector<std::string> fragments;
  fragments.reserve(kLoopFrames);
  for (int f = 0; f < kLoopFrames; ++f) {
    // One segment: a literal run of the 64 samples.
    std::string fragment = U32(1) + U32(64);
    fragment.resize(64, '\0');
    fragment += char(kLoopSide * kLoopSide - 1);
    for (int y = 0; y < kLoopSide; ++y)
      for (int x = 0; x < kLoopSide; ++x) fragment += char(LoopSample(f, x, y));
    fragments.push_back(fragment);
  }
  std::ofstream(path, std::ios::binary)
      << MultiFrameHead("1.2.840.10008.1.2.5", "Long^Rle", kLoopSide, kLoopSide, kLoopFrames)
      << EncapsulatedPixels(fragments);
}

// One JPEG baseline code stream of a 1024 x 1024 grey frame (dark, a white square in the middle
// and a white border), as dcmcjpeg writes it.
std::string BaselineSquare(const std::string& scratch) {
  constexpr int kSide = 1024;
  Frames f{kSide, kSide, 1, 1, {}};
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      const bool border = x < 8 || y < 8 || x >= kSide - 8 || y >= kSide - 8;
      const bool square = x >= 384 && x < 640 && y >= 384 && y < 640;
      f.samplesByPixel.push_back(Uint8(border || square ? 255 : 16));
    }
  if (!WriteFrames(scratch + "square-native.dcm", f, 0, "Square^Baseline") ||
      std::system(("dcmcjpeg +eb " + Quoted(scratch + "square-native.dcm") + " " +
                   Quoted(scratch + "square.dcm"))
                      .c_str()) != 0)
    return "";
  DcmFileFormat file;
  DcmElement* element = nullptr;
  DcmPixelSequence* sequence = nullptr;
  DcmPixelItem* item = nullptr;
  Uint8* bytes = nullptr;
  if (file.loadFile((scratch + "square.dcm").c_str()).bad() ||
      file.getDataset()->findAndGetElement(DCM_PixelData, element).bad() ||
      static_cast<DcmPixelData*>(element)
          ->getEncapsulatedRepresentation(EXS_JPEGProcess1, nullptr, sequence)
          .bad() ||
      sequence == nullptr || sequence->getItem(item, 1).bad() || item->getUint8Array(bytes).bad())
    return "";
  return std::string(reinterpret_cast<const char*>(bytes), item->getLength());
}

// A cine loop of 1100 frames of 1024 x 1024 8-bit pixels in JPEG baseline (22 MB): decoded they
// pass the 1 GiB the simple viewer decodes of one file. The workbench and the simple viewer count
// the same 1024 frames: the volume holds them, the user is told that the other 76 are left out,
// and the list and the viewer show the picture.
TEST_F(HandoffJourney, ACineLoopBeyondTheDecodeLimitShowsItsFramesAndSaysTheRestAreLeftOut) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "two programs each holding 1 GiB, with the sanitizer's allocator keeping freed "
                  "memory";
#endif
  constexpr int kFrames = 1100, kSide = 1024;
  constexpr int kFit = (1 << 30) / (kSide * kSide);
  const std::string frame = BaselineSquare(suite().Home());
  ASSERT_FALSE(frame.empty());
  {
    std::ofstream out(Series() + "long.dcm", std::ios::binary);
    out << MultiFrameHead("1.2.840.10008.1.2.4.50", "Long^Baseline", kSide, kSide, kFrames)
        << EncapsulatedPixels(std::vector<std::string>(kFrames, frame));
  }
  const std::vector<Desktop::Window> before = desktop().Windows();
  std::optional<Workbench> wb = Open("long.dcm");
  ASSERT_TRUE(wb);
  const std::optional<Desktop::Window> box =
      WorkbenchBox(desktop(), *wb, before, std::chrono::seconds(120));
  ASSERT_TRUE(box) << "nothing tells that frames are left out";
  desktop().SaveScreenshot("litescope-cine-beyond-limit-told");
  EXPECT_EQ(BestDialogText(desktop().Grab(*box), kHandoffNotices), "超出部分的 76 帧未载入。")
      << "the message does not say that 76 frames are left out";
  desktop().Click(box->x + box->width / 2, box->y + box->height / 2);
  desktop().Key("Return");

  // The job names the frames that fit, and the volume holds every one of them.
  const std::string job = CopyFolderIn(Temp()) + "vq0.ini";
  EXPECT_EQ(ReadAll(job).find("File" + std::to_string(kFit) + "="), std::string::npos);
  EXPECT_NE(ReadAll(job).find("FileCount=" + std::to_string(kFit)), std::string::npos);
  const std::string volume = DecodedVolumeOf(ReadAll(job));
  EXPECT_TRUE(desktop().WaitUntil(
      [&] {
        std::error_code ec;
        return fs::file_size(volume, ec) == std::uintmax_t{kFit} * kSide * kSide;
      },
      std::chrono::seconds(240)))
      << "the volume does not hold the " << kFit << " frames";

  // The list's thumbnail and the viewer show the square.
  const QRect thumbnail(wb->window.x + kFirstThumbX - 60, wb->window.y + kFirstThumbY - 60, 120,
                        120);
  auto white = [&](const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) n += qGray(image.pixel(x, y)) > 220;
    return n;
  };
  EXPECT_TRUE(desktop().WaitUntil([&] { return white(desktop().Grab().copy(thumbnail)) > 300; },
                                  std::chrono::seconds(120)))
      << "the thumbnail does not show the decoded picture";
  const int shown = OpenViewer(*wb, [&](const QImage& area) {
    const QPoint centre = area.rect().center();
    return qGray(area.pixel(centre)) > 220 && white(area) > 5000 ? 0 : -1;
  });
  EXPECT_EQ(shown, 0) << "the viewer does not show the square";
  desktop().Settle();
  desktop().SaveScreenshot("litescope-cine-beyond-limit-shown");
  EXPECT_TRUE(suite().Running(wb->pid));
}

// A cine loop of 70,000 frames of 8 x 8 pixels in RLE (9 MB): its whole job is written (70,000
// frames named), the simple viewer decodes it, and the list shows it; all the while the
// workbench's window answers, as a window manager's pings measure it (the longest wait is
// recorded, not checked).
TEST_F(HandoffJourney, ACineLoopOfSeventyThousandFramesIsHandedOverWhileTheWindowAnswers) {
  constexpr int kFrames = kLoopFrames, kSide = kLoopSide;
  WriteLongLoop(Series() + "loop.dcm");
  std::optional<Workbench> wb = Open("loop.dcm");
  ASSERT_TRUE(wb);
  PingProbe probe(desktop().display(), wb->window.id);
  ASSERT_TRUE(probe.ok()) << "the workbench's window takes no _NET_WM_PING";

  std::string job, volume;
  EXPECT_TRUE(desktop().WaitUntil(
      [&] {
        std::error_code ec;
        const std::string own = CopyFolderIn(Temp());
        job = own + "vq0.ini";
        volume = DecodedVolumeOf(ReadAll(job));
        return !own.empty() && !volume.empty() &&
               fs::file_size(volume, ec) == std::uintmax_t{kFrames} * kSide * kSide;
      },
      std::chrono::seconds(600)))
      << "the volume does not hold the " << kFrames << " frames";
  const std::string text = ReadAll(job);
  EXPECT_NE(text.find("FileCount=70000\n"), std::string::npos);
  EXPECT_NE(text.find("\nFile69999=loop.dcm\nFrame69999=69999\n"), std::string::npos);
  // Frame f of the volume is the file's frame f.
  const std::string written = ReadAll(volume);
  for (int f : {0, 1, 4567, kFrames - 1})
    for (int i = 0; i < kSide * kSide; ++i)
      ASSERT_EQ(Uint8(written[size_t(f) * kSide * kSide + size_t(i)]),
                LoopSample(f, i % kSide, i / kSide))
          << "frame " << f << ", sample " << i;
  // The series is read back: the bar the job showed goes.
  EXPECT_TRUE(desktop().WaitUntil(
      [&] { return CountColours(desktop().Grab().copy(ProgressBarArea(wb->window))) <= 1; },
      std::chrono::seconds(120)))
      << "the progress bar stayed";
  const int answered = probe.Answered();
  EXPECT_TRUE(desktop().WaitUntil([&] { return probe.Answered() >= answered + 3; },
                                  std::chrono::seconds(30)));
  RecordProperty("longest_unanswered_ms", static_cast<int>(probe.Longest().count()));
  RecordProperty("pings_answered", probe.Answered());
  std::printf("longest unanswered ping: %lld ms of %d answered\n",
              static_cast<long long>(probe.Longest().count()), probe.Answered());
  desktop().SaveScreenshot("litescope-cine-seventy-thousand");
  EXPECT_TRUE(suite().Running(wb->pid));
}

class DecoderEndJourney : public HandoffJourney {
 protected:
  // A cine loop of 128 frames of 1024 x 1024 16-bit pixels in RLE (4 MB, 256 MiB decoded), every
  // sample of frame f equal to f.
  void WriteLoop(const std::string& name) {
    constexpr int kSide = 1024, kFrames = 128;
    std::vector<std::string> fragments;
    for (int f = 0; f < kFrames; ++f) {
      std::string plane[2];
      for (int k = 0; k < 2; ++k)
        for (int run = 0; run < kSide * kSide / 128; ++run)
          plane[k] += {'\x81', char(k == 0 ? 0 : f)};
      std::string header = U32(2) + U32(64) + U32(std::uint32_t(64 + plane[0].size()));
      header.resize(64, '\0');
      fragments.push_back(header + plane[0] + plane[1]);
    }
    std::ofstream(Series() + name, std::ios::binary)
        << MultiFrameHead("1.2.840.10008.1.2.5", "Loop^Rle", kSide, kSide, kFrames, 16)
        << EncapsulatedPixels(fragments);
  }

  // The simple viewer of the program folder replaced by a script that runs it with its data
  // limited to `limitMiB`, as a system short of memory would.
  void LimitDecoderMemory(int limitMiB) {
    const std::string decoder = suite().ProgramFolder() + "vxLitescope";
    fs::rename(decoder, decoder + ".real");
    std::ofstream(decoder) << "#!/bin/sh\nulimit -d " << limitMiB * 1024
                           << "\nexec \"$0.real\" \"$@\"\n";
    fs::permissions(decoder, fs::perms::owner_all);
  }

  // Waits for the message box that says the series was not decoded, and why; closes it.
  void ExpectTold(const Workbench& wb, const std::vector<Desktop::Window>& before,
                  const std::string& why, const std::string& shot) {
    const std::optional<Desktop::Window> box =
        WorkbenchBox(desktop(), wb, before, std::chrono::seconds(120));
    ASSERT_TRUE(box) << "nothing tells that the series was not decoded";
    desktop().SaveScreenshot(shot);
    EXPECT_EQ(BestDialogText(desktop().Grab(*box), kHandoffNotices), "未能解码：" + why + "。")
        << "the message does not say " << why;
    desktop().Click(box->x + box->width / 2, box->y + box->height / 2);
    desktop().Key("Return");
    EXPECT_TRUE(
        desktop().WaitUntil([&] { return !desktop().Refresh(box->id); }, std::chrono::seconds(20)));
  }
};

// The simple viewer killed while it decodes (as the system kills a program that takes too much
// memory): the workbench's progress bar goes and the user is told that the decoder ended.
TEST_F(DecoderEndJourney, ADecoderKilledWhileDecodingEndsTheProgressWithAMessage) {
  // Long enough a job to be caught at it: 70,000 frames, each reported.
  WriteLongLoop(Series() + "loop.dcm");
  const std::vector<Desktop::Window> before = desktop().Windows();
  std::optional<Workbench> wb = Open("loop.dcm");
  ASSERT_TRUE(wb);
  const QRect bar = ProgressBarArea(wb->window);
  int decoder = -1;
  ASSERT_TRUE(desktop().WaitUntil(
      [&] {
        decoder = RunningProgram(suite().ProgramFolder() + "vxLitescope");
        return decoder > 0 && CountColours(desktop().Grab().copy(bar)) > 1;
      },
      std::chrono::seconds(120)))
      << "no decoder ran with the progress bar shown";
  desktop().SaveScreenshot("litescope-decoder-running");
  ASSERT_EQ(::kill(decoder, SIGKILL), 0);
  ExpectTold(*wb, before, "解码程序意外结束", "litescope-decoder-killed-told");
  EXPECT_TRUE(desktop().WaitUntil([&] { return CountColours(desktop().Grab().copy(bar)) <= 1; },
                                  std::chrono::seconds(20)))
      << "the progress bar stayed";
  desktop().SaveScreenshot("litescope-decoder-killed-after");
  EXPECT_TRUE(suite().Running(wb->pid));
}

// The simple viewer short of memory for the 256 MiB its file decodes to: it reports so, and the
// user is told that memory ran out.
TEST_F(DecoderEndJourney, ADecoderOutOfMemoryReportsItAndTheUserIsTold) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' own mappings do not fit a data limit";
#endif
  WriteLoop("loop.dcm");
  LimitDecoderMemory(160);
  const std::vector<Desktop::Window> before = desktop().Windows();
  std::optional<Workbench> wb = Open("loop.dcm");
  ASSERT_TRUE(wb);
  ExpectTold(*wb, before, "内存不足", "litescope-decoder-no-memory-told");
  EXPECT_TRUE(desktop().WaitUntil(
      [&] { return CountColours(desktop().Grab().copy(ProgressBarArea(wb->window))) <= 1; },
      std::chrono::seconds(20)))
      << "the progress bar stayed";
  EXPECT_TRUE(suite().Running(wb->pid));
}

// A 16-bit grey JPEG 2000 file in the lossless-only syntax (1.2.840.10008.1.2.4.90) from
// OpenJPEG's encoder: the simple viewer shows its picture.
TEST_F(LitescopeJourney, TheViewerShowsLosslessOnlyJpeg2000) {
  constexpr int kColumns = 128, kRows = 96;
  const std::string folder = suite().Home() + "j2k/";
  fs::create_directories(folder);
  // A PGM of 16-bit samples (big-endian, as the format has it): a ramp with a bright square.
  std::string pgm = "P5\n" + std::to_string(kColumns) + " " + std::to_string(kRows) + "\n65535\n";
  for (int y = 0; y < kRows; ++y)
    for (int x = 0; x < kColumns; ++x) {
      const int v = (x >= 40 && x < 88 && y >= 24 && y < 72) ? 4000 : x * 16 + y * 8;
      pgm += {char(v >> 8), char(v & 0xFF)};
    }
  std::ofstream(folder + "ramp.pgm", std::ios::binary) << pgm;
  ASSERT_EQ(std::system(("opj_compress -i " + Quoted(folder + "ramp.pgm") + " -o " +
                         Quoted(folder + "ramp.j2k") + " >/dev/null 2>&1")
                            .c_str()),
            0);
  std::string stream = ReadAll(folder + "ramp.j2k");
  ASSERT_FALSE(stream.empty());
  if (stream.size() % 2) stream += '\0';
  auto us = [](Uint16 g, Uint16 e, int v) {
    return std::string{char(g), char(g >> 8), char(e),     char(e >> 8), 'U', 'S', 2,
                       0,       char(v),      char(v >> 8)};
  };
  auto el = [](Uint16 g, Uint16 e, const char* vr, std::string value) {
    if (value.size() % 2) value += std::string(vr) == "UI" ? '\0' : ' ';
    return std::string{char(g),
                       char(g >> 8),
                       char(e),
                       char(e >> 8),
                       vr[0],
                       vr[1],
                       char(value.size()),
                       char(value.size() >> 8)} +
           value;
  };
  auto item = [](Uint16 e, const std::string& content) {
    const size_t n = content.size();
    return std::string{char(0xFE), char(0xFF),   char(e),       char(e >> 8),
                       char(n),    char(n >> 8), char(n >> 16), char(n >> 24)} +
           content;
  };
  const std::string file =
      std::string(128, '\0') + "DICM" + el(0x0002, 0x0010, "UI", "1.2.840.10008.1.2.4.90") +
      el(0x0008, 0x0060, "CS", "OT") + el(0x0010, 0x0010, "PN", "Lossless^J2K") +
      us(0x0028, 0x0002, 1) + el(0x0028, 0x0004, "CS", "MONOCHROME2") + us(0x0028, 0x0010, kRows) +
      us(0x0028, 0x0011, kColumns) + us(0x0028, 0x0100, 16) + us(0x0028, 0x0101, 16) +
      us(0x0028, 0x0102, 15) + us(0x0028, 0x0103, 0) + el(0x0028, 0x1050, "DS", "2048") +
      el(0x0028, 0x1051, "DS", "4096") +
      std::string{char(0xE0), 0x7F, 0x10,       0x00,       'O',        'B',
                  0,          0,    char(0xFF), char(0xFF), char(0xFF), char(0xFF)} +
      item(0xE000, "") + item(0xE000, stream) + item(0xE0DD, "");
  std::ofstream(folder + "ramp.dcm", std::ios::binary) << file;
  EXPECT_NE(Output("dcmdump -q -Un " + Quoted(folder + "ramp.dcm")).find("1.2.840.10008.1.2.4.90"),
            std::string::npos);

  const int pid = suite().Start("vxLitescope", {folder + "ramp.dcm"});
  ASSERT_GT(pid, 0);
  std::optional<Desktop::Window> w = WaitForWindow(desktop(), kTitle, pid, seconds(30));
  ASSERT_TRUE(w) << "the viewer's window did not show";
  const double unitX = w->width / 365.0, unitY = w->height / 342.0;
  auto view = [&] {
    return desktop().Grab(*w).copy(4, 4, int(355 * unitX) - 8, int(311 * unitY) - 8);
  };
  // The ramp's many greys and the square brighter than the ramp around it.
  EXPECT_TRUE(desktop().WaitUntil(
      [&] {
        const QImage v = view();
        return CountColours(v, 64) >= 24 && NonBackgroundShare(v) >= 0.2;
      },
      seconds(30)))
      << "the viewer does not show the JPEG 2000 picture";
  desktop().Settle();
  const QImage v = view();
  desktop().SaveScreenshot("litescope-jpeg2000-lossless");
  EXPECT_TRUE(suite().Running(pid));
  // The square's middle against the ramp left of it, on the view's middle row.
  const int cy = v.height() / 2;
  EXPECT_GT(qGray(v.pixel(v.width() / 2, cy)), qGray(v.pixel(v.width() / 4, cy)) + 20);
}

// An exception out of one of the viewer's handlers ends that handler: the viewer says so and goes
// on showing the folder.
TEST_F(LitescopeJourney, AnExceptionOutOfAHandlerLeavesTheViewerRunning) {
  std::optional<DemoStudy> study = MakeDemoStudy(suite(), kSlices, kSize);
  ASSERT_TRUE(study);
  for (const auto& [name, value] : ThrowingKeyEnvironment()) suite().SetEnvironment(name, value);
  const int pid = suite().Start("vxLitescope", {study->folder + "CT"});
  ASSERT_GT(pid, 0);
  std::optional<Desktop::Window> mainWindow = WaitForWindow(desktop(), kTitle, pid, seconds(30));
  ASSERT_TRUE(mainWindow) << "the viewer's window did not show";
  ExpectAThrowingHandlerIsOutlived(desktop(), suite(), *mainWindow, kThrowingKey, kThrownText,
                                   "litescope-handler-failed");
  EXPECT_TRUE(suite().Running(pid));
  // It still answers: "下一副" shows the next file.
  const double unitX = mainWindow->width / 365.0, unitY = mainWindow->height / 342.0;
  auto view = [&] {
    return desktop().Grab(*mainWindow).copy(4, 4, int(355 * unitX) - 8, int(311 * unitY) - 8);
  };
  const QImage picture = view();
  desktop().Click(mainWindow->x + int((289 + 18) * unitX), mainWindow->y + int((322 + 7) * unitY));
  EXPECT_TRUE(desktop().WaitUntil([&] { return view() != picture; }, seconds(10)))
      << "\"下一副\" left the picture as it was after the failed handler";
}

}  // namespace
}  // namespace vx::test::journey

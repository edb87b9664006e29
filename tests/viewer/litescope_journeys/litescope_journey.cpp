// The simple viewer as users reach it: vxLitescope started on the demo study's CT folder shows
// its pictures, "信息" opens the element dump on screen and its "Save…" keeps the elements of the
// shown file; and the workbench, opened on a JPEG-compressed series, has vxLitescope's hidden
// batch mode decode it into the raw volume it reads back.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/journey.h"
#include "tests/support/journey_paths.h"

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

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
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
  desktop().WaitUntil([&] { return !desktop().Refresh(ask->id); }, seconds(5));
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
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(study->folder + "CT"))
    if (entry.path().extension() == ".dcm") names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names.size(), size_t(kSeries));
  for (const std::string& name : names)
    ASSERT_EQ(std::system(
                  ("dcmcjpeg " + Quoted(study->folder + "CT/" + name) + " " + Quoted(series + name))
                      .c_str()),
              0)
        << "dcmcjpeg could not compress " << name;
  const std::string exchange = suite().Home() + "jpeg-exchange.ini";
  {
    std::ofstream out(exchange, std::ios::binary);
    out << "[Voxamo]\nVersion=20210606\nPath=" << series << "\n";
    for (size_t i = 0; i < names.size(); ++i) out << "File_" << i << "=" << names[i] << "\n";
  }

  std::optional<Workbench> workbench = StartWorkbench(desktop(), suite(), exchange);
  ASSERT_TRUE(workbench);
  // The job the workbench hands over and the volume it names.
  std::string job, volume;
  std::vector<std::string> order;
  desktop().WaitUntil(
      [&] {
        for (const auto& entry : fs::directory_iterator(temp)) {
          const std::string name = entry.path().filename().string();
          if (name.rfind("vq", 0) != 0 || entry.path().extension() != ".ini") continue;
          const std::string text = ReadAll(entry.path().string());
          std::smatch m;
          if (!std::regex_search(text, m, std::regex(R"(FileCount=(\d+))")) ||
              std::stoi(m[1]) != kSeries)
            continue;
          if (!std::regex_search(text, m, std::regex(R"(\nID=(\d+))"))) continue;
          job = entry.path().string();
          volume = temp + m[1].str() + ".vol";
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

}  // namespace
}  // namespace vx::test::journey

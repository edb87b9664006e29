// Two workstations that write their pictures into one folder, as a user meets them: the workbench
// holds two patients (the demo study's CT, and its MR given to another patient), or one series
// opened twice, "高级应用" opens a workstation on each, and the two windows stand side by side.
// - In the skin-graft dialog, "截图" asks where the picture goes, as every mode asks, and says
//   where it and its DICOM went: the outside DICOM maker (a stand-in in the program folder that
//   copies the picture and writes it as the output) writes beside the picture, never into the
//   workbench's working folder that a close deletes.
// - Two skin-graft dialogs on one series, each shooting twice, with makers that read what they
//   were handed only after all four shots: each picture's DICOM identity is its own (no two SOP
//   Instance UIDs alike, no InstanceNumber twice in one series).
// - The workbench closed while a skin-graft dialog it started is open: the working folder holding
//   the volume stays for "重置" to read again, a volume that cannot be read is said, and the
//   folder goes when the workstation, its last user, closes.
// - With automatic recording on, a drag in the volume view of one and at once in the other: every
//   picture handed to the converter (a stand-in that keeps a copy) is still there as it was, one
//   file each, of the patient of the workstation that took it.
// Which patient a picture shows is told by the screen: each workstation's canvas as the user
// sees it, against which the picture is nearer.
#include <sys/stat.h>

#include <QImage>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/profile.h"
#include "tests/support/journey.h"
#include "tests/support/journey_paths.h"
#include "tests/support/screen_reading.h"

namespace vx::test::journey {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;

// The MR's new patient, as its files and the workstation's title name it.
constexpr char kOtherPatient[] = "LI^SI";

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// One line a stand-in wrote for each of its starts: its parent's process id and its arguments,
// split at '|'.
std::vector<std::vector<std::string>> ReadCalls(const std::string& log) {
  std::vector<std::vector<std::string>> calls;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> fields;
    std::size_t from = 0;
    for (std::size_t bar; (bar = line.find('|', from)) != std::string::npos; from = bar + 1)
      fields.push_back(line.substr(from, bar - from));
    fields.push_back(line.substr(from));
    calls.push_back(fields);
  }
  return calls;
}

// A grey picture of 64 x 48 to compare two pictures of a canvas by.
QImage Thumb(const QImage& image) {
  return image.convertToFormat(QImage::Format_Grayscale8)
      .scaled(64, 48, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}
double Distance(const QImage& a, const QImage& b) {
  double sum = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      sum += std::abs(int(qGray(a.pixel(x, y))) - int(qGray(b.pixel(x, y))));
  return sum / (a.width() * a.height());
}

bool WriteScript(const std::string& path, const std::string& text) {
  std::ofstream(path) << text;
  return ::chmod(path.c_str(), 0755) == 0;
}

struct Station {
  Desktop::Window window;
  std::string patient;
};

class SharedFolderJourney : public JourneyTest {
 protected:
  // Wide enough for the workbench and two mode dialogs side by side.
  SharedFolderJourney() { UseScreen(3600, 1200); }

  // Drags the window's title bar so that its frame's left edge comes to `left`, at the top.
  std::optional<Desktop::Window> PlaceAt(const Desktop::Window& w, int left) {
    const int grabX = w.OuterLeft() + 80, grabY = w.OuterTop() + std::max(3, w.frameTop / 2);
    desktop().Drag(grabX, grabY, grabX + left - w.OuterLeft(), grabY - w.OuterTop() + 2, 30);
    std::optional<Desktop::Window> now;
    desktop().WaitUntil(
        [&] {
          now = desktop().Refresh(w.id);
          return now && std::abs(now->OuterLeft() - left) <= 4;
        },
        seconds(15));
    if (!now || std::abs(now->OuterLeft() - left) > 4)
      ADD_FAILURE() << "\"" << w.title << "\" did not move to " << left;
    desktop().Settle();
    return desktop().Refresh(w.id);
  }

  // The demo study with its MR given to another patient, the workbench on both, and a
  // workstation in `mode` on each patient, side by side right of the workbench.
  bool OpenTwo(int mode, const std::vector<std::pair<std::string, std::string>>& settings,
               bool oneSeries = false) {
    std::optional<DemoStudy> study = MakeDemoStudy(suite(), 64, 160);
    if (!study) return false;
    std::vector<std::string> mr{"-nb",
                                "-m",
                                std::string("(0010,0010)=") + kOtherPatient,
                                "-m",
                                "(0010,0020)=VXB0002",
                                "-m",
                                "(0020,000d)=1.2.826.0.1.3680043.9.7411.77.1"};
    for (const auto& entry : fs::directory_iterator(study->folder + "MR"))
      if (entry.path().extension() == ".dcm") mr.push_back(entry.path().string());
    if (suite().Run("/usr/bin/dcmodify", mr, seconds(60)) != 0) {
      ADD_FAILURE() << "dcmodify could not give the MR another patient";
      return false;
    }
    if (!SetProductMode(suite(), mode)) return false;
    for (const auto& [key, value] : settings)
      if (!Suite::WriteIni(suite().SharedIni(), "Voxamo", key, value)) return false;
    std::optional<Workbench> workbench = StartWorkbench(desktop(), suite(), study->exchangeFile);
    if (!workbench) return false;
    // The first card's thumbnail, then the second card's: one row of thumbnails and the card's
    // header further down.
    const int perRow = 4, listWidth = kListRight - kListLeft + 4;
    const int pitch = (listWidth - 22) / perRow;
    const std::pair<int, int> thumbs[] = {{kFirstThumbX, kFirstThumbY},
                                          {kFirstThumbX, kFirstThumbY + pitch + 36}};
    const std::string patients[] = {kDemoPatient, oneSeries ? kDemoPatient : kOtherPatient};
    for (int i = 0; i < 2; ++i) {
      const Desktop::Window& w = workbench->window;
      const QImage before = desktop().Grab(w);
      // One series: the first card's, chosen once and opened twice.
      if (!oneSeries || i == 0) {
        desktop().Click(w.x + thumbs[i].first, w.y + thumbs[i].second);
        if (!desktop().WaitUntil([&] { return desktop().Grab(w) != before; }, seconds(10))) {
          ADD_FAILURE() << "the thumbnail of card " << i + 1 << " was not chosen";
          return false;
        }
      }
      desktop().Settle();
      std::optional<Desktop::Window> dialog = OpenWorkstation(desktop(), *workbench);
      if (!dialog) return false;
      std::optional<Desktop::Window> now;
      desktop().WaitUntil(
          [&] {
            now = desktop().Refresh(dialog->id);
            return now && now->title.find(patients[i]) != std::string::npos;
          },
          seconds(90));
      if (!now || now->title.find(patients[i]) == std::string::npos) {
        ADD_FAILURE() << "the workstation never named " << patients[i] << ": "
                      << (now ? now->title : "gone");
        return false;
      }
      // Out of the way of the workbench's list and button until the next one opens.
      if (i == 0) now = PlaceAt(*now, workbench->window.x + workbench->window.width + 10);
      if (!now) return false;
      stations_.push_back({*now, patients[i]});
    }
    // Side by side from the screen's left edge.
    int left = 0;
    for (Station& s : stations_) {
      std::optional<Desktop::Window> placed = PlaceAt(s.window, left);
      if (!placed) return false;
      s.window = *placed;
      left = placed->OuterRight() + 10;
    }
    // The pointer away from both, and both pictures full.
    desktop().Move(2, desktop().Height() - 2);
    return desktop().Settle(milliseconds(1500), seconds(120));
  }

  // What each workstation's canvas shows now (its client area from (4, 4), `size` large).
  std::vector<QImage> Canvases(const QSize& size) {
    std::vector<QImage> out;
    for (const Station& s : stations_)
      out.push_back(Thumb(
          desktop().Grab(QRect(s.window.x + 4, s.window.y + 4, size.width(), size.height()))));
    return out;
  }

  // The workstation (index into stations_) whose canvas `picture` is nearer to; -1 when the
  // picture cannot be read.
  int Owner(const std::vector<QImage>& canvases, const std::string& picture) {
    QImage image;
    if (!image.load(QString::fromStdString(picture), "BMP")) return -1;
    const QImage t = Thumb(image);
    return Distance(t, canvases[0]) <= Distance(t, canvases[1]) ? 0 : 1;
  }

  int StationOf(const std::string& pid) const {
    for (std::size_t i = 0; i < stations_.size(); ++i)
      if (std::to_string(stations_[i].window.pid) == pid) return int(i);
    return -1;
  }

  // The skin-graft dialog's "截图": (496, 413, 34, 15) in dialog units, in the panel's bottom
  // group (459, 412, 142, 32), which keeps 4 pixels from the client's right and bottom edges; the
  // dialog font's base units are 7 x 13 pixels.
  static QPoint ShotButton(const Desktop::Window& w) {
    const int right = w.x + w.width - 4, bottom = w.y + w.height - 4;
    return QPoint(right - (142 - 37 - 17) * 7 / 4, bottom - (32 - 1) * 13 / 8 + 12);
  }

  // "截图" in the skin-graft dialog `w` as a user saves with it: the save dialog it opens is given
  // `path` (typed, without ".bmp"), and the message that follows is read and closed. The
  // message's window, or nothing (reported) when a step did not come.
  std::optional<Desktop::Window> Shoot(const Desktop::Window& w, const std::string& path,
                                       const std::vector<std::string>& shown) {
    const std::vector<Desktop::Window> before = desktop().Windows();
    const QPoint button = ShotButton(w);
    desktop().Click(button.x(), button.y());
    std::optional<Desktop::Window> save =
        WaitForTitledWindow(desktop(), before, w.pid, seconds(20));
    if (!save) {
      ADD_FAILURE() << "截图 asked nowhere to save the picture";
      return std::nullopt;
    }
    desktop().Settle(milliseconds(300), seconds(10));
    const std::vector<Desktop::Window> withSave = desktop().Windows();
    desktop().Key("ctrl+a");
    desktop().Type(path);
    desktop().Key("Return");
    std::optional<Desktop::Window> told =
        WaitForTitledWindow(desktop(), withSave, w.pid, seconds(30));
    if (!told) {
      ADD_FAILURE() << "the saved picture was not said";
      return std::nullopt;
    }
    for (const std::string& text : shown) {
      const bool found = desktop().WaitUntil(
          [&] {
            std::optional<Desktop::Window> now = desktop().Refresh(told->id);
            return now && WindowShowsText(desktop(), *now, text);
          },
          seconds(20));
      EXPECT_TRUE(found) << "the message does not say \"" << text << "\"";
    }
    desktop().SaveScreenshot("skin-graft-shot-said");
    desktop().Key("Return");
    if (!desktop().WaitUntil([&] { return !desktop().Refresh(told->id); }, seconds(10)))
      ADD_FAILURE() << "the message did not close";
    return told;
  }

  std::vector<Station> stations_;
};

TEST_F(SharedFolderJourney, ASkinGraftPictureAndItsDicomGoWhereTheUserChose) {
  const std::string made = suite().DataFolder() + "maker/";
  fs::create_directories(made);
  const std::string log = made + "calls.txt";
  // The stand-in maker: the picture as the output, and a line of who started it with what.
  ASSERT_TRUE(WriteScript(suite().ProgramFolder() + "Sliceforge",
                          "#!/bin/sh\ncp \"$2\" \"$3\"\nprintf '%s|%s|%s|%s|-\\n' \"$PPID\" " +
                              std::string("\"$1\" \"$2\" \"$3\" >> \"") + log + "\"\n"));
  std::optional<DemoStudy> study = MakeDemoStudy(suite(), 64, 160);
  ASSERT_TRUE(study);
  std::optional<Desktop::Window> dialog = OpenWorkstationOnStudy(desktop(), suite(), *study, 6);
  ASSERT_TRUE(dialog);
  const std::string pictures = suite().Home() + "pictures/";
  fs::create_directories(pictures);
  std::optional<Desktop::Window> told = Shoot(*dialog, pictures + "graft", {"保存成功"});
  ASSERT_TRUE(told);
  std::vector<std::vector<std::string>> calls;
  ASSERT_TRUE(desktop().WaitUntil(
      [&] {
        calls = ReadCalls(log);
        return !calls.empty();
      },
      seconds(60)))
      << "no maker was started";
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_EQ(calls[0].size(), 5u);
  // The picture where the user said, the DICOM beside it.
  const std::string picture = pictures + "graft.bmp";
  EXPECT_EQ(calls[0][2], picture);
  EXPECT_EQ(ReadAll(picture).substr(0, 2), "BM");
  EXPECT_EQ(fs::path(calls[0][3]).parent_path().string() + "/", pictures) << calls[0][3];
  EXPECT_EQ(fs::path(calls[0][3]).extension(), ".dcm");
  EXPECT_TRUE(
      desktop().WaitUntil([&] { return ReadAll(calls[0][3]) == ReadAll(picture); }, seconds(30)))
      << calls[0][3] << " does not hold the picture";
  // Nothing of the picture went into the workbench's working files.
  for (const auto& entry : fs::recursive_directory_iterator(suite().DataFolder())) {
    const std::string name = entry.path().filename().string();
    EXPECT_FALSE(name.rfind("Voxamo", 0) == 0 &&
                 (entry.path().extension() == ".bmp" || entry.path().extension() == ".dcm") &&
                 entry.path().string().find("/pictures/") == std::string::npos)
        << entry.path();
  }
}

TEST_F(SharedFolderJourney, TwoSkinGraftDialogsOnOneSeriesGiveEachPictureAnIdentityOfItsOwn) {
  const std::string made = suite().DataFolder() + "maker/";
  fs::create_directories(made);
  const std::string log = made + "calls.txt";
  const std::string go = made + "go";
  // The stand-in maker reads what it was handed only once every shot is taken (as a slow maker
  // would): it keeps a copy of the identity file, writes the picture as the output, and a line.
  ASSERT_TRUE(WriteScript(
      suite().ProgramFolder() + "Sliceforge",
      "#!/bin/sh\nn=0\nwhile [ ! -e \"" + go + "\" ] && [ $n -lt 1200 ]; do sleep 0.1; " +
          "n=$((n+1)); done\ncopy=\"" + made + "identity.$$.ini\"\ncp \"$1\" \"$copy\"\n" +
          "cp \"$2\" \"$3\"\nprintf '%s|%s|%s|%s|%s\\n' \"$PPID\" \"$1\" \"$2\" \"$3\" " +
          "\"$copy\" >> \"" + log + "\"\n"));
  ASSERT_TRUE(OpenTwo(6, {}, true));
  const std::string pictures = suite().Home() + "pictures/";
  fs::create_directories(pictures);
  constexpr int kRounds = 2;
  for (int i = 0; i < kRounds; ++i)
    for (std::size_t s = 0; s < stations_.size(); ++s)
      ASSERT_TRUE(Shoot(stations_[s].window,
                        pictures + "shot" + std::to_string(s) + "_" + std::to_string(i),
                        {"保存成功"}));
  std::ofstream(go) << "go";
  std::vector<std::vector<std::string>> calls;
  const bool all = desktop().WaitUntil(
      [&] {
        calls = ReadCalls(log);
        return calls.size() >= 2 * kRounds;
      },
      seconds(120));
  ASSERT_TRUE(all) << calls.size() << " of " << 2 * kRounds << " shots reached the maker";
  std::set<std::string> instances, numbered, identities;
  std::map<int, int> perStation;
  for (const auto& call : calls) {
    ASSERT_EQ(call.size(), 5u);
    const int station = StationOf(call[0]);
    ASSERT_GE(station, 0) << "a maker started by process " << call[0];
    ++perStation[station];
    identities.insert(call[1]);
    auto key = [&](const char* name) {
      return platform::GetPrivateProfileString("DicomInfo", name, "", call[4]);
    };
    EXPECT_EQ(key("PatientName"), kDemoPatient) << call[1];
    const std::string instance = key("MediaStorageSOPInstanceUID2");
    const std::string series = key("SeriesInstanceUID2");
    const std::string number = key("InstanceNumber");
    EXPECT_FALSE(instance.empty() || series.empty() || number.empty()) << call[4];
    EXPECT_TRUE(instances.insert(instance).second) << "two pictures' DICOMs are " << instance;
    EXPECT_TRUE(numbered.insert(series + "#" + number).second)
        << "InstanceNumber " << number << " twice in series " << series;
    EXPECT_EQ(fs::path(call[3]).parent_path().string() + "/", pictures) << call[3];
  }
  EXPECT_EQ(perStation[0], kRounds);
  EXPECT_EQ(perStation[1], kRounds);
  EXPECT_EQ(identities.size(), calls.size()) << "two makers were handed one identity file";
}

TEST_F(SharedFolderJourney, TheWorkingFolderStaysWhileAWorkstationReadsIt) {
  ASSERT_TRUE(Suite::WriteIni(suite().SharedIni(), "Voxamo", "AutoDelTempFile", "1"));
  std::optional<DemoStudy> study = MakeDemoStudy(suite(), 64, 160);
  ASSERT_TRUE(study);
  ASSERT_TRUE(SetProductMode(suite(), 6));
  std::optional<Workbench> workbench = StartWorkbench(desktop(), suite(), study->exchangeFile);
  ASSERT_TRUE(workbench);
  ASSERT_TRUE(ChooseFirstSeries(desktop(), *workbench));
  std::optional<Desktop::Window> dialog = OpenWorkstation(desktop(), *workbench);
  ASSERT_TRUE(dialog);
  dialog = WaitForDemoPatient(desktop(), *dialog);
  ASSERT_TRUE(dialog);
  dialog = PlaceAt(*dialog, workbench->window.x + workbench->window.width + 10);
  ASSERT_TRUE(dialog);
  // The description the workbench handed over: the workstation's last argument.
  std::vector<std::string> args;
  {
    const std::string line = ReadAll("/proc/" + std::to_string(dialog->pid) + "/cmdline");
    for (std::size_t from = 0, end; from < line.size(); from = end + 1) {
      end = line.find('\0', from);
      if (end == std::string::npos) end = line.size();
      args.push_back(line.substr(from, end - from));
    }
  }
  ASSERT_FALSE(args.empty());
  const fs::path folder = fs::path(args.back()).parent_path();
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.is_regular_file() && entry.file_size() > 0) files.push_back(entry.path());
  ASSERT_FALSE(files.empty()) << folder;
  // The workbench closed as users close it, asking nothing while the workstation runs.
  desktop().Click(workbench->window.x + 300, workbench->window.y + 8);
  ASSERT_TRUE(desktop().WaitUntil(
      [&] {
        return desktop().WindowAt(workbench->window.x + 300, workbench->window.y + 8) ==
               workbench->window.id;
      },
      seconds(20)));
  desktop().Key("alt+F4");
  ASSERT_EQ(suite().WaitExit(workbench->pid, seconds(60)), 0);
  for (const fs::path& file : files)
    EXPECT_TRUE(fs::exists(file)) << file << " went while the workstation reads it";
  // "重置" finds the skin again from the volume: nothing to tell.
  const int right = dialog->x + dialog->width - 4, bottom = dialog->y + dialog->height - 4;
  const QPoint reset(right - (142 - 72 - 17) * 7 / 4, bottom - (32 - 1) * 13 / 8 + 12);
  std::vector<Desktop::Window> before = desktop().Windows();
  desktop().Click(reset.x(), reset.y());
  desktop().Move(2, desktop().Height() - 2);
  ASSERT_TRUE(desktop().Settle(milliseconds(1000), seconds(60)));
  EXPECT_FALSE(WaitForTitledWindow(desktop(), before, dialog->pid, milliseconds(500)))
      << "重置 said something";
  // A volume that cannot be read again is said.
  std::vector<fs::path> volumes;
  for (const fs::path& file : files)
    if (file.extension() == ".vol") volumes.push_back(file);
  ASSERT_EQ(volumes.size(), 1u) << "the volume among the working files";
  fs::rename(volumes[0], volumes[0].string() + ".away");
  before = desktop().Windows();
  desktop().Click(reset.x(), reset.y());
  std::optional<Desktop::Window> told =
      WaitForTitledWindow(desktop(), before, dialog->pid, seconds(30));
  ASSERT_TRUE(told) << "a volume that could not be read again was not said";
  EXPECT_TRUE(desktop().WaitUntil(
      [&] {
        told = desktop().Refresh(told->id);
        return told && WindowShowsText(desktop(), *told, "无法读取");
      },
      seconds(20)));
  desktop().SaveScreenshot("volume-unread");
  desktop().Key("Return");
  ASSERT_TRUE(desktop().WaitUntil([&] { return !desktop().Refresh(told->id); }, seconds(10)));
  fs::rename(volumes[0].string() + ".away", volumes[0]);
  // The workstation closed: its last user gone, the folder goes.
  desktop().Click(dialog->x + 200, dialog->OuterTop() + std::max(3, dialog->frameTop / 2));
  desktop().Settle();
  before = desktop().Windows();
  desktop().Key("alt+F4");
  std::optional<Desktop::Window> ask =
      WaitForTitledWindow(desktop(), before, dialog->pid, seconds(20));
  ASSERT_TRUE(ask) << "closing asked nothing";
  desktop().Settle();
  desktop().Click(ask->x + int(64.0 / 186 * ask->width), ask->y + int(61.0 / 76 * ask->height));
  ASSERT_TRUE(desktop().WaitUntil([&] { return ProcessEnded(dialog->pid); }, seconds(60)))
      << "the workstation did not end";
  EXPECT_TRUE(desktop().WaitUntil([&] { return !fs::exists(folder); }, seconds(20)))
      << folder << " stayed after its last user";
}

TEST_F(SharedFolderJourney, AutomaticPicturesOfTwoWorkstationsAreAllKept) {
  const std::string autoSave = suite().DataFolder() + "autoshots/";
  const std::string kept = suite().DataFolder() + "kept/";
  fs::create_directories(kept);
  const std::string log = kept + "calls.txt";
  // The stand-in converter: a copy of the picture as it was handed over and who handed it.
  ASSERT_TRUE(WriteScript(suite().ProgramFolder() + "daZoduDed",
                          "#!/bin/sh\ncopy=\"" + kept + "copy.$$.bmp\"\ncp \"$1\" \"$copy\"\n" +
                              "printf '%s|%s|%s\\n' \"$PPID\" \"$1\" \"$copy\" >> \"" + log +
                              "\"\n"));
  ASSERT_TRUE(OpenTwo(0, {{"EnableAutoRecordScreen", "2"}, {"AutoSavePath", autoSave}}));
  // A drag of a few steps across the volume view (the canvas's top left quarter) of one, and at
  // once of the other.
  for (const Station& s : stations_) {
    const int x = s.window.x + (s.window.width - kBasicPanelWidth) / 4 - 40;
    const int y = s.window.y + s.window.height / 4;
    desktop().Move(x, y);
    desktop().Press(1);
    for (int i = 1; i <= 4; ++i) desktop().Move(x + 20 * i, y);
    desktop().Release(1);
  }
  desktop().Move(2, desktop().Height() - 2);
  // Every picture the workstations took is handed to the converter once written; none is
  // written after the screen has rested.
  std::vector<std::vector<std::string>> calls;
  ASSERT_TRUE(desktop().WaitUntil(
      [&] {
        calls = ReadCalls(log);
        return calls.size() >= 2;
      },
      seconds(120)))
      << "no picture reached the converter";
  ASSERT_TRUE(desktop().Settle(milliseconds(1500), seconds(120)));
  calls = ReadCalls(log);
  desktop().SaveScreenshot("shared-folder-auto-record");
  QImage first;
  ASSERT_TRUE(first.load(QString::fromStdString(calls[0][1]), "BMP")) << calls[0][1];
  const std::vector<QImage> canvases = Canvases(first.size());
  std::set<std::string> pictures;
  std::map<int, int> perStation;
  for (const auto& call : calls) {
    ASSERT_EQ(call.size(), 3u);
    const int station = StationOf(call[0]);
    ASSERT_GE(station, 0) << "a converter started by process " << call[0];
    ++perStation[station];
    pictures.insert(call[1]);
    EXPECT_EQ(Owner(canvases, call[2]), station) << call[1] << " shows the other patient";
    const std::string handed = ReadAll(call[2]);
    EXPECT_FALSE(handed.empty()) << call[1];
    EXPECT_TRUE(ReadAll(call[1]) == handed) << call[1] << " was replaced after it was handed over";
  }
  std::printf("%zu pictures handed over (%d and %d), %zu names\n", calls.size(), perStation[0],
              perStation[1], pictures.size());
  EXPECT_GT(perStation[0], 0);
  EXPECT_GT(perStation[1], 0);
  EXPECT_EQ(pictures.size(), calls.size()) << "two pictures took the same name";
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(autoSave))
    if (entry.path().extension() == ".bmp") ++files;
  EXPECT_EQ(files, calls.size()) << "pictures lost or never handed over";
}

}  // namespace
}  // namespace vx::test::journey

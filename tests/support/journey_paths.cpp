/*
 * Drives the suite's programs through real windows, from a generated study on disk to an open 3D
 * workstation. Each step hands the next what it needs: the study yields an exchange file, which
 * becomes an argument of the workbench, whose window geometry gives the click points that bring up
 * the workstation's dialog. A Desktop::Window is a snapshot, so helpers look it up again by id
 * after waiting, before coordinates are derived from it. Failed steps return an empty optional or
 * false; most record the failure themselves, while SetProductMode and WaitForRenderedViews leave
 * that to their caller. The product mode is written before the workbench starts.
 */
#include "tests/support/journey_paths.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include "shared/launch.h"
#include "workbench/shell/exchange_file.h"

namespace vx::test::journey {

namespace fs = std::filesystem;
using std::chrono::seconds;

std::string LaunchKeyword() { return kLaunchKeyword; }

// Runs the generator and then builds the exchange file from what is really on disk, so the file
// list follows the generator's output rather than the requested slice count. A non-zero exit code,
// or no matching file in either series, ends it with a recorded failure.
std::optional<DemoStudy> MakeDemoStudy(Suite& suite, int slices, int size,
                                       std::chrono::milliseconds timeout) {
  DemoStudy study;
  // Paths here are joined without adding a separator, so DataFolder() has to end with a slash, and
  // so does study.folder, to which the series name is appended directly below.
  study.folder = suite.DataFolder() + "vxsuite/demo/";
  const int code = suite.Run(
      BuildFolder() + "/tools/vx_make_demo_study",
      {"--out", study.folder, "--slices", std::to_string(slices), "--size", std::to_string(size)},
      timeout);
  if (code != 0) {
    ADD_FAILURE() << "vx_make_demo_study ended with " << code;
    return std::nullopt;
  }
  // The exchange file as scripts/run writes it: the study's folder and its files, CT first.
  std::vector<std::string> files;
  for (const char* series : {"CT", "MR"}) {
    std::vector<std::string> names;
    // With the error code, opening a series folder that does not exist yields an empty range
    // instead of an exception; the check for an empty list below then reports it if the other
    // series gave nothing either.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(study.folder + series, ec)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("IM", 0) == 0 && entry.path().extension() == ".dcm") names.push_back(name);
    }
    // Directory iteration has no defined order, so the names are sorted to keep the File_ numbers
    // the same from run to run. If CT gives 3 files, they become File_0 to File_2 and the MR files
    // start at File_3.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) files.push_back(std::string(series) + "/" + name);
  }
  if (files.empty()) {
    ADD_FAILURE() << "the demo study has no files in " << study.folder;
    return std::nullopt;
  }
  study.exchangeFile = suite.DataFolder() + "vxsuite/demo-exchange.ini";
  if (!WriteExchangeFile(study.exchangeFile, study.folder, files)) return std::nullopt;
  return study;
}

// Entries are numbered from 0 without gaps, in the order of `files`. The stream is closed before
// it is tested, because buffered data may fail to reach the disk only at that point; testing
// earlier would miss a full disk.
bool WriteExchangeFile(const std::string& exchangeFile, const std::string& folder,
                       const std::vector<std::string>& files) {
  std::ofstream out(exchangeFile, std::ios::binary);
  out << "[Voxamo]\nVersion=" << kExchangeVersion << "\nPath=" << folder << "\n";
  for (size_t i = 0; i < files.size(); ++i) out << "File_" << i << "=" << files[i] << "\n";
  out.close();
  if (!out) ADD_FAILURE() << "could not write " << exchangeFile;
  return bool(out);
}

namespace {

// "高级应用": 85 x 34 units at (572, 210) of the 657 units wide window, following its top right
// corner.
constexpr int kAdvancedFromRight = int((657 - 572 - 85 / 2.0) * kMainUnitX + 0.5);
// Rounded to the nearest pixel: (210 + 17) units * 973 / 458 is 482.25, giving 482. The offset
// from the right is 42.5 units * 1150 / 657, or 74.39, giving 74.
constexpr int kAdvancedFromTop = int((210 + 34 / 2.0) * kMainUnitY + 0.5);

// The largest viewable window of the process.
std::optional<Desktop::Window> MainWindowOf(Desktop& desktop, int pid) {
  // A process can own several windows, so area decides. On equal areas the first one listed stays,
  // and the result is empty while the process has no viewable window. The products are taken as
  // long to keep them from overflowing int.
  std::optional<Desktop::Window> best;
  for (const Desktop::Window& w : desktop.Windows())
    if (w.pid == pid && w.viewable &&
        (!best || long(w.width) * w.height > long(best->width) * best->height))
      best = w;
  return best;
}

}  // namespace

// Waits in three stages: a viewable window exists, it has been painted, and the screen is still.
// Each of the first two has its own time limit and failure message, which tells a program that
// never showed from one that stayed blank.
std::optional<Workbench> StartWorkbench(Desktop& desktop, Suite& suite,
                                        const std::string& exchangeFile, unsigned groupMember) {
  Workbench workbench;
  std::vector<std::string> args{LaunchKeyword()};
  if (!exchangeFile.empty()) args.push_back(exchangeFile);
  workbench.pid = groupMember != 0 ? suite.StartAsGroupMember("vxSlicora64", groupMember, args)
                                   : suite.Start("vxSlicora64", args);
  if (workbench.pid <= 0) {
    ADD_FAILURE() << "vxSlicora64 did not start";
    return std::nullopt;
  }
  std::optional<Desktop::Window> window;
  const bool shown = desktop.WaitUntil(
      [&] {
        window = MainWindowOf(desktop, workbench.pid);
        // The wait also ends when the process exits, so an early crash is reported at once instead
        // of after 30 seconds. That is why the window is tested again below, even when the wait
        // succeeded.
        return window.has_value() || !suite.Running(workbench.pid);
      },
      seconds(30));
  if (!shown || !window) {
    ADD_FAILURE() << "no main window of vxSlicora64 showed";
    return std::nullopt;
  }
  // Mapped is not painted: wait for more than one colour.
  if (!desktop.WaitUntil([&] { return CountColours(desktop.Grab(*window), 8) >= 8; },
                         seconds(15))) {
    ADD_FAILURE() << "the workbench's main window stayed blank";
    return std::nullopt;
  }
  // The geometry is read after the screen is still, since ChooseFirstSeries and AdvancedButton
  // work out their click points from this stored copy without asking the desktop again.
  desktop.Settle();
  workbench.window = *desktop.Refresh(window->id);
  return workbench;
}

bool ChooseFirstSeries(Desktop& desktop, const Workbench& workbench) {
  const Desktop::Window& w = workbench.window;
  // Taken before the click, as it is the reference for the comparison below; grabbed afterwards,
  // it could already show the mark and the wait would run out.
  const QImage before = desktop.Grab(w);
  desktop.Click(w.x + kFirstThumbX, w.y + kFirstThumbY);
  // The chosen thumbnail is drawn marked.
  if (!desktop.WaitUntil([&] { return desktop.Grab(w) != before; }, seconds(10))) {
    ADD_FAILURE() << "the series list did not change after a click on its first thumbnail";
    return false;
  }
  desktop.Settle();
  return true;
}

// A list that shows but stays blank records a failure and is still returned, so a result alone
// does not mean that the test is passing.
std::optional<Desktop::Window> DropPresetList(Desktop& desktop, int x, int y) {
  // The list is made once and hidden between uses: what is new is a window shown now.
  std::vector<Desktop::Window> shown;
  for (const Desktop::Window& w : desktop.Windows())
    if (w.viewable) shown.push_back(w);
  desktop.Click(x, y);
  // A busy workbench takes the click late, and a click on the list before it shows would land
  // on the picture below.
  std::optional<Desktop::Window> list = desktop.WaitForNewWindow(shown, seconds(20));
  if (!list) {
    ADD_FAILURE() << "\"表\" dropped no preset list";
    return std::nullopt;
  }
  if (!desktop.WaitUntil([&] { return CountColours(desktop.Grab(*list), 16) >= 2; }, seconds(10)))
    ADD_FAILURE() << "the preset list stayed blank";
  desktop.Settle();
  return desktop.Refresh(list->id);
}

bool SetProductMode(Suite& suite, int mode) {
  return Suite::WriteIni(suite.SharedIni(), "Voxamo", "ProductMode", std::to_string(mode));
}

// For a window of 1150 pixels width at (0, 0) this gives (1150 - 74, 482) = (1076, 482). A wider
// window moves the point right by the same amount.
std::pair<int, int> AdvancedButton(const Workbench& workbench) {
  const Desktop::Window& w = workbench.window;
  // The button sits at the window's right edge (it follows it), below the four file buttons.
  return {w.x + w.width - kAdvancedFromRight, w.y + kAdvancedFromTop};
}

std::optional<Desktop::Window> OpenWorkstation(Desktop& desktop, const Workbench& workbench) {
  // Hidden windows are included here, unlike in DropPresetList, so one that existed before the
  // click does not count as opened when it is shown later.
  const std::vector<Desktop::Window> before = desktop.Windows();
  const auto [x, y] = AdvancedButton(workbench);
  desktop.Click(x, y);
  std::optional<Desktop::Window> opened, other;
  desktop.WaitUntil(
      [&] {
        for (const Desktop::Window& w : desktop.Windows()) {
          const bool old = std::any_of(before.begin(), before.end(),
                                       [&](const Desktop::Window& b) { return b.id == w.id; });
          if (old || !w.viewable || w.width == 0) continue;
          if (w.pid != workbench.pid) {
            opened = w;
            return true;
          }
          other = w;  // the workbench answered with a window of its own (a message)
        }
        // A new window of the workbench itself does not end the wait, since the workstation may
        // still follow. The last one seen only adds its title to the failure text.
        return false;
      },
      seconds(40));
  if (!opened) {
    ADD_FAILURE() << "no window of the 3D workstation opened after \"高级应用\""
                  << (other ? ", the workbench showed \"" + other->title + "\"" : std::string());
    return std::nullopt;
  }
  if (!desktop.WaitUntil([&] { return CountColours(desktop.Grab(*opened), 8) >= 8; }, seconds(20)))
    ADD_FAILURE() << "the 3D workstation's window stayed blank";
  if (std::optional<Desktop::Window> now = desktop.Refresh(opened->id)) opened = now;
  return opened;
}

std::optional<Workbench> WorkbenchOnDemoStudy(Desktop& desktop, Suite& suite) {
  std::optional<DemoStudy> study = MakeDemoStudy(suite);
  if (!study) return std::nullopt;
  std::optional<Workbench> workbench = StartWorkbench(desktop, suite, study->exchangeFile);
  if (!workbench || !ChooseFirstSeries(desktop, *workbench)) return std::nullopt;
  return workbench;
}

// Call this soon after the dialog opens: the reference picture is taken on entry, so views that
// were complete by then and do not change again end in a time-out with "never changed".
bool WaitForRenderedViews(Desktop& desktop, const Desktop::Window& dialog,
                          std::chrono::milliseconds timeout, std::string* why) {
  Desktop::Window now = dialog;
  auto canvas = [&] {
    // The dialog may move or be resized while it loads, so its place is looked up for each grab;
    // if the lookup finds nothing, the last known place is used.
    if (std::optional<Desktop::Window> w = desktop.Refresh(dialog.id)) now = *w;
    const QImage client = desktop.Grab(now);
    // A client area of 1000 x 700 gives a crop of 600 x 684 starting at (8, 8), which leaves out
    // the border and the tool panel on the right.
    return client.copy(8, 8, client.width() * 3 / 5, client.height() - 16);
  };
  // Before its first frame the canvas shows whatever was on screen there.
  const QImage first = canvas();
  QImage shown;
  const bool rendered = desktop.WaitUntil(
      [&] {
        shown = canvas();
        return shown != first && Rendered(shown, "");
      },
      timeout);
  desktop.Settle(std::chrono::milliseconds(300), seconds(20));
  if (!rendered && why)
    *why = shown == first ? "never changed" : Rendered(shown, "looks blank").message();
  return rendered;
}

std::optional<WorkstationSession> OpenWorkstationOnDemoStudy(Desktop& desktop, Suite& suite,
                                                             int productMode) {
  WorkstationSession session;
  if (!SetProductMode(suite, productMode)) {
    ADD_FAILURE() << "could not write the product mode";
    return std::nullopt;
  }
  std::optional<Workbench> workbench = WorkbenchOnDemoStudy(desktop, suite);
  if (!workbench) return std::nullopt;
  session.workbench = *workbench;
  std::optional<Desktop::Window> dialog = OpenWorkstation(desktop, *workbench);
  if (!dialog) return std::nullopt;
  std::string why;
  if (!WaitForRenderedViews(desktop, *dialog, seconds(60), &why)) {
    ADD_FAILURE() << "the views of \"" << dialog->title << "\" did not show: " << why;
    return std::nullopt;
  }
  // The dialog was captured before the long wait for its views, so it is read again to give the
  // session its present geometry.
  dialog = desktop.Refresh(dialog->id);
  if (!dialog) {
    ADD_FAILURE() << "the workstation's dialog went away";
    return std::nullopt;
  }
  session.dialog = *dialog;
  return session;
}

std::optional<Desktop::Window> WaitForDemoPatient(Desktop& desktop, const Desktop::Window& dialog,
                                                  std::chrono::milliseconds quiet) {
  std::optional<Desktop::Window> now;
  const bool named = desktop.WaitUntil(
      [&] {
        now = desktop.Refresh(dialog.id);
        return now && now->title.find(kDemoPatient) != std::string::npos;
      },
      seconds(60));
  if (!named) {
    ADD_FAILURE() << "the workstation never named the patient: \"" << (now ? now->title : "")
                  << "\"";
    return std::nullopt;
  }
  desktop.Settle(quiet, seconds(20));
  return desktop.Refresh(dialog.id);
}

// Unlike OpenWorkstationOnDemoStudy, this waits for the patient's name in the title and does not
// inspect the rendered picture. The study must therefore belong to the demo patient, or the wait
// for the title runs out.
std::optional<Desktop::Window> OpenWorkstationOnStudy(Desktop& desktop, Suite& suite,
                                                      const DemoStudy& study, int productMode,
                                                      std::chrono::milliseconds quiet) {
  if (!SetProductMode(suite, productMode)) {
    ADD_FAILURE() << "could not write the product mode";
    return std::nullopt;
  }
  std::optional<Workbench> workbench = StartWorkbench(desktop, suite, study.exchangeFile);
  if (!workbench || !ChooseFirstSeries(desktop, *workbench)) return std::nullopt;
  std::optional<Desktop::Window> dialog = OpenWorkstation(desktop, *workbench);
  if (!dialog) return std::nullopt;
  return WaitForDemoPatient(desktop, *dialog, quiet);
}

namespace {

// The panel's buttons by their centres' offsets from the client's right edge and from its top
// (the bottom row: from its bottom, given as a negative number), as the dialog lays them out.
struct PanelButtonPlace {
  const char* caption;
  int fromRight, fromTop;
};
// Captions must stay unique, because the lookup returns the first match.
constexpr PanelButtonPlace kBasicPanelButtons[] = {
    {"VR", 161, 45},      {"显示信息", 97, 45}, {"十字线", 34, 45}, {"重置方向", 161, 83},
    {"调窗", 161, 128},   {"换层", 97, 128},    {"移动", 34, 128},  {"缩放", 161, 166},
    {"旋转", 97, 166},    {"颠倒", 34, 166},    {"预设", 34, 215},  {"箭头", 161, 317},
    {"角度", 97, 317},    {"直线长", 34, 317},  {"曲线", 161, 355}, {"套索", 97, 355},
    {"不锁定", 34, 355},  {"清除", 161, 393},   {"内切", 161, 459}, {"外切", 97, 459},
    {"撤销", 34, 459},    {"恢复", 161, 497},   {"最大", 161, 554}, {"最小", 97, 554},
    {"平均", 34, 554},    {"VR颜色", 161, -60}, {"截图", 97, -60},  {"重置", 34, -60},
    {"清晰VR", 161, -20},
};

}  // namespace

// A centre lies at one or three quarters of the canvas on each axis. For a 1204 x 808 dialog the
// canvas is 1000 x 800, so view 0 is at (254, 204) and view 3 at (754, 604) from the dialog's
// corner. `view` must be 0 to 3; it is not checked, and 4 would land below the canvas.
std::pair<int, int> BasicViewCentre(const Desktop::Window& dialog, int view) {
  const int canvasW = dialog.width - kBasicPanelWidth - 4, canvasH = dialog.height - 8;
  const int column = view % 2, row = view / 2;
  return {dialog.x + 4 + canvasW * (2 * column + 1) / 4,
          dialog.y + 4 + canvasH * (2 * row + 1) / 4};
}

// In a 1204 x 808 dialog at (100, 50), "移动" is at (1270, 178), while "截图", with its -60 counted
// from the bottom, is at (1207, 798). The caption has to match exactly.
std::pair<int, int> BasicPanelButton(const Desktop::Window& dialog, const std::string& caption) {
  for (const PanelButtonPlace& b : kBasicPanelButtons)
    if (caption == b.caption)
      return {dialog.x + dialog.width - b.fromRight,
              b.fromTop >= 0 ? dialog.y + b.fromTop : dialog.y + dialog.height + b.fromTop};
  return {-1, -1};
}

}  // namespace vx::test::journey

// The usual paths of a journey through the suite: the demo study written into the suite's user
// data folder, the workbench started on it as scripts/run starts it, a series chosen and
// "高级应用" clicked so that the 3D workstation opens in the product mode of the shared INI.
//
// Contract: as journey.h. Places on screen are found from the windows the window manager
// reports and the layout the programs give their controls; each helper checks what it clicked
// showed the expected result and reports a failure (ADD_FAILURE) with what it saw otherwise.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tests/support/journey.h"

namespace vx::test::journey {

// The workbench's main window in dialog units (657 x 458) and the pixels of one unit, as it opens
// on a 96 dpi screen with the suite's dialog font (1150 x 973 pixels); its series list spans
// (3, 32) to (570, 456) units, taken 2 pixels in.
inline constexpr double kMainUnitX = 1150.0 / 657.0, kMainUnitY = 973.0 / 458.0;
inline constexpr int kListLeft = int(3 * kMainUnitX) + 2, kListTop = int(32 * kMainUnitY) + 2;
inline constexpr int kListRight = int(570 * kMainUnitX) - 2,
                     kListBottom = int(456 * kMainUnitY) - 2;
// The first thumbnail of the series list: the list starts at (3, 32) units, each patient card
// has a header row, and the first thumbnail's picture lies 130 x 220 pixels into the window.
inline constexpr int kFirstThumbX = 130, kFirstThumbY = 220;
// The 2D viewer lies over the main window's viewer area ((1, 16) units on), its tool bar of
// 24 x 22 unit buttons along the top in units of its own smaller font.
inline constexpr double kViewerUnitX = 1.5;
inline constexpr int kViewerLeft = int(1 * kMainUnitX), kViewerTop = int(16 * kMainUnitY);
inline constexpr int kToolBarHeight = 36;

// The word the suite's programs expect as their first argument.
std::string LaunchKeyword();

struct DemoStudy {
  std::string folder;        // <data>/vxsuite/demo/ with CT/ and MR/
  std::string exchangeFile;  // the exchange file naming its files (the workbench's 2nd argument)
};
// Writes the demo study with the build's vx_make_demo_study (smaller than the default one when
// asked, for speed) and the exchange file that opens it.
std::optional<DemoStudy> MakeDemoStudy(
    Suite& suite, int slices = 96, int size = 192,
    std::chrono::milliseconds timeout = std::chrono::seconds(60));

// Writes an exchange file that hands the workbench `files` (relative to `folder`), as its callers
// do; false (reported with ADD_FAILURE) when it could not be written.
bool WriteExchangeFile(const std::string& exchangeFile, const std::string& folder,
                       const std::vector<std::string>& files);

struct Workbench {
  int pid = -1;
  Desktop::Window window;  // the main window
};
// Starts vxSlicora64 with the launch keyword (and the exchange file when given) and waits for its
// main window to show and to be painted; as the group member `groupMember` (Suite::
// StartAsGroupMember) when it is not 0.
std::optional<Workbench> StartWorkbench(Desktop& desktop, Suite& suite,
                                        const std::string& exchangeFile = "",
                                        unsigned groupMember = 0);

// Clicks the first series thumbnail of the workbench's list and waits until the picture shows
// it chosen.
bool ChooseFirstSeries(Desktop& desktop, const Workbench& workbench);

// Clicks "表" of the workbench's 2D viewer at (x, y) and waits for its preset list to show with
// its rows drawn; the list, or nothing (reported with ADD_FAILURE).
std::optional<Desktop::Window> DropPresetList(Desktop& desktop, int x, int y);

// Where the workbench's "高级应用" button is on screen (its centre).
std::pair<int, int> AdvancedButton(const Workbench& workbench);

// [Voxamo] ProductMode of the program folder's shared INI: the workstation's main dialog.
bool SetProductMode(Suite& suite, int mode);

// Clicks "高级应用" and waits for the 3D workstation's main dialog (a new window of a process that
// is not the workbench) to show; then waits until its picture settles.
std::optional<Desktop::Window> OpenWorkstation(Desktop& desktop, const Workbench& workbench);

// The workbench on the demo study with its first (CT) series chosen.
std::optional<Workbench> WorkbenchOnDemoStudy(Desktop& desktop, Suite& suite);

// Waits until the workstation's canvas (its dialogs have it on the left: the left three fifths
// of the client area) has changed from what it showed when this began and shows rendered views,
// then until the screen is still. False on time-out, with what the canvas looked like in *why.
bool WaitForRenderedViews(Desktop& desktop, const Desktop::Window& dialog,
                          std::chrono::milliseconds timeout, std::string* why = nullptr);

// All of the start path: the demo study, the workbench on it, its first series, [Voxamo]
// ProductMode, "高级应用", and the workstation's dialog with rendered views.
struct WorkstationSession {
  Workbench workbench;
  Desktop::Window dialog;
};
std::optional<WorkstationSession> OpenWorkstationOnDemoStudy(Desktop& desktop, Suite& suite,
                                                             int productMode = 0);

// The demo study's patient, as the workstation puts it into its title once the volume is shown.
inline constexpr char kDemoPatient[] = "王^小明";

// Waits until the workstation's dialog names the demo patient in its title (the volume is loaded
// and shown), then until the screen is still for `quiet`; the dialog as it is then, or nothing
// (reported with ADD_FAILURE) when the title never comes.
std::optional<Desktop::Window> WaitForDemoPatient(
    Desktop& desktop, const Desktop::Window& dialog,
    std::chrono::milliseconds quiet = std::chrono::milliseconds(400));

// The start path on a demo study already made: [Voxamo] ProductMode, the workbench on the study's
// exchange file, its first series, "高级应用", and WaitForDemoPatient.
std::optional<Desktop::Window> OpenWorkstationOnStudy(
    Desktop& desktop, Suite& suite, const DemoStudy& study, int productMode,
    std::chrono::milliseconds quiet = std::chrono::milliseconds(400));

// ---- the basic 3D dialog ----------------------------------------------------------------------

// Its client area: the tool panel along the right edge, the canvas left of it from (4, 4) to
// 4 pixels short of the panel and the bottom; the canvas holds four views in two rows and two
// columns (volume rendering, transverse / sagittal, coronal).
inline constexpr int kBasicPanelWidth = 200;
// A view's centre on screen: 0 volume rendering, 1 transverse, 2 sagittal, 3 coronal.
std::pair<int, int> BasicViewCentre(const Desktop::Window& dialog, int view);
// The screen point of a button of the tool panel by its caption ("移动", "箭头", "VR颜色"...; the
// lasso button, which shows a picture, is "套索"); (-1, -1) for an unknown caption.
std::pair<int, int> BasicPanelButton(const Desktop::Window& dialog, const std::string& caption);

}  // namespace vx::test::journey

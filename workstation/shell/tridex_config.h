// The 3D workstation's start-up checks and settings: the command line, the settings object read
// from the shared configuration ("Voxamo配置.ini", [Voxamo]) and the workbench's site profile
// ("vxSlicora.ini", [vxNorvale]), the window/level presets of [Preset], the index code tables
// and the segment list of the volume-rendering view.
//
// Contract: UI thread only (the globals are plain values). Nothing here shows a window; files
// are read through platform::Profile, so a missing or refused file reads as missing. The
// functions take the program folder as an argument so that tests can point them elsewhere;
// the program passes GetExeFolder().
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shared/buffers.h"

namespace vx::tridex {

// Which main dialog start-up opens: 0 basic 3D, 1 lung, 2 dental, 3 coronary CTA, 4 nerve,
// 5 multi-modal, 6 skin-graft vessels, 7 orthopedic, 8 3D marking. Stored once the command line
// is known not to be empty; the views read it through their host.
extern int ProductMode;
inline constexpr int kLastProductMode = 8;
// The lung dialog opens without a description path.
inline constexpr int kLungMode = 1;

// The product's mode: [Voxamo] ProductMode of the shared ini, 0 (basic 3D, the workbench's
// start) when the file or the key is missing.
int ReadProductMode(const std::string& programFolder);

// What the command line asks for. The workbench passes an argument list, so the description
// path arrives whole, blanks included.
struct StartupRequest {
  bool open = false;            // a main dialog is to be opened
  int mode = 0;                 // the product mode it is opened in
  std::string descriptionPath;  // may be empty: the dialog opens and its first load fails
};

// args without the program name: args[0] the launch keyword (exact, length included),
// args[1] the description path. No keyword, a wrong one, a mode outside 0..8, or no second
// argument in a mode that needs one: nothing opens.
StartupRequest ParseStartup(const std::vector<std::string>& args, int mode = 0);

struct StationConfig {
  int EnableVRColorDialog = 0;
  int ShowProgressDialog = 1;
  int EnableConvolution = 1;
  int EnableConvolutionDialog = 0;
  int EnableAutoRecordScreen = 0;
  int EnableDrawZBarVr = 1;
  float ConvolutionRate[3] = {5.0f, -1.0f, 0.0f};
  float SampleRateRange[2] = {-4.0f, 4.0f};
  std::string UploadPath;  // kept; nothing consults it
  std::string DialogTitle3 = "Voxamo dorirerov v1.0版";
  int IsMaxWorkWindow = 0;  // "3DIsMaxWorkWindow"
  std::uint8_t NerveToolColorNormal[3] = {33, 133, 133};
  std::uint8_t NerveToolColorSelect[3] = {0, 175, 255};
  // From the site profile.
  float CprWindowWidth = 25.0f;
};

// The process-wide settings. AutoSavePath and ProgramBmpToJpg live in global_defaults.h (their
// defaults are made there); ReadStationConfig sets them too.
StationConfig& Station();
// Back to the initial values (tests; the program reads once).
void ResetStationConfig();

// Index code tables.
inline constexpr int kIndexCodeCount = 256;
inline constexpr int kIndexSlotFlags = 128;
extern std::array<std::uint32_t, kIndexCodeCount> IndexColorTable;  // 0x00RRGGBB
extern std::array<std::int32_t, kIndexSlotFlags> IndexSlotAuxFlag;
extern std::array<std::int32_t, kIndexCodeCount> IndexColorLockTable;
void InitIndexTables();

// <program folder>Voxamo配置.ini
std::string GetSharedIniPath(const std::string& programFolder);

// Splits a value list at ',', '，', '/' and '\' (empty pieces kept).
std::vector<std::string> SplitValueList(std::string_view value);

// The built-in presets, then [Preset] WL1, WL2, ... up to the first empty or rejected value.
// The merged table is written back in one write, and only when [Preset] does not already say
// exactly that. Returns true when it wrote.
bool ReadWlPresets(const std::string& programFolder);
// ReadWlPresets, then the [Voxamo] keys when the shared ini exists. Also copies the
// convolution switch and weights into the slice views' globals.
void ReadStationConfig(const std::string& programFolder);
// [vxNorvale] of vxSlicora.ini: CprWindowWidth and KeepLabelsShown when version is "20210201".
void ReadSiteConfig(const std::string& programFolder);
void ReadNerveToolColors(const std::string& programFolder);
// Writes 3DIsMaxWorkWindow into the shared ini when it exists; false (errno set) when the
// write was refused.
bool SaveMaxWorkWindow(const std::string& programFolder);
// The file this user's writes of the shared ini go to (platform::SettingsFile::Path()): the
// shared ini in a folder of the user's own, else the user's own file; named when a write fails.
std::string GetIniWritePath(const std::string& programFolder);

// The message of too few texture units, "" when `units` is enough (8 or more).
std::string TextureUnitsMessage(int units);

}  // namespace vx::tridex

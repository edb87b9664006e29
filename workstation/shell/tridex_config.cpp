#include "workstation/shell/tridex_config.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "platform/profile.h"
#include "platform/settings_file.h"
#include "platform/text.h"
#include "shared/launch.h"
#include "shared/presets.h"
#include "shared/utility.h"
#include "workstation/labels/label_measure.h"
#include "workstation/render/global_defaults.h"
#include "workstation/render/transfer_function.h"
#include "workstation/views/mpr_view.h"

namespace vx::tridex {

int ProductMode = 0;

std::array<std::uint32_t, kIndexCodeCount> IndexColorTable{};
std::array<std::int32_t, kIndexSlotFlags> IndexSlotAuxFlag{};
std::array<std::int32_t, kIndexCodeCount> IndexColorLockTable{};

namespace {

constexpr char kVoxamo[] = "Voxamo";
constexpr char kPreset[] = "Preset";
// Text keys are read into a buffer of this many characters, terminator included.
constexpr std::size_t kTextBuffer = 1024;
constexpr char kSiteVersion[] = "20210201";

StationConfig& Storage() {
  static StationConfig config;
  return config;
}

float ToFloat(const std::string& text) { return float(std::strtod(text.c_str(), nullptr)); }

// The converter is a program of our own folder: only its file name counts, so a value with a
// folder (or a shell command) cannot make us start anything else.
std::string BareProgramName(const std::string& value) {
  std::string name = value;
  const std::size_t cut = name.find_last_of("/\\");
  if (cut != std::string::npos) name = name.substr(cut + 1);
  if (name == "." || name == "..") return {};
  return name;
}

constexpr char kConfigName[] = "Voxamo配置.ini";

// The configuration as this user sees it (platform::SettingsFile): the program folder's file,
// under the user's own where the folder is shared with others.
platform::SettingsFile Config(const std::string& programFolder) {
  return {programFolder, kConfigName};
}

// A folder value of the shared ini: Windows drive paths ("c:\AutoSavePath\") name nothing here,
// so they keep the default under the user data folder.
bool IsDrivePath(const std::string& value) {
  return value.size() >= 2 && value[1] == ':' &&
         ((value[0] >= 'a' && value[0] <= 'z') || (value[0] >= 'A' && value[0] <= 'Z'));
}

}  // namespace

int ReadProductMode(const std::string& programFolder) {
  const platform::SettingsFile config = Config(programFolder);
  if (!config.Exists()) return 0;
  return config.GetInt(kVoxamo, "ProductMode", 0);
}

StartupRequest ParseStartup(const std::vector<std::string>& args, int mode) {
  StartupRequest request;
  if (args.empty()) return request;
  ProductMode = mode;
  request.mode = mode;
  if (args[0] != kLaunchKeyword) return request;
  if (mode < 0 || mode > kLastProductMode) return request;
  // Every dialog but the lung dialog needs its description path; without one no window opens.
  if (mode != kLungMode && args.size() < 2) return request;
  request.open = true;
  if (args.size() >= 2) request.descriptionPath = args[1];
  return request;
}

StationConfig& Station() { return Storage(); }

void ResetStationConfig() {
  Storage() = StationConfig{};
  AutoSavePath.Set("");
  ProgramBmpToJpg = "daZoduDed";
  KeepLabelsShown = 0;
}

void InitIndexTables() {
  IndexNameTable.fill("no name");
  IndexNameTable[0] = "整体数据";
  IndexColorTable.fill(0x323232);
  constexpr std::uint32_t kFirst[8] = {0x000000, 0x0000FF, 0xFFFF00, 0xFF0000,
                                       0x00FF00, 0xFF00FF, 0xFF80FF, 0xFF0080};
  std::copy(std::begin(kFirst), std::end(kFirst), IndexColorTable.begin());
  std::fill(std::begin(IndexSlotEnabled), std::end(IndexSlotEnabled), 1);
  IndexSlotAuxFlag.fill(1);
  IndexColorLockTable.fill(0);
}

std::string GetSharedIniPath(const std::string& programFolder) {
  return programFolder + kConfigName;
}

std::vector<std::string> SplitValueList(std::string_view value) {
  std::vector<std::string> pieces(1);
  for (std::size_t i = 0; i < value.size();) {
    if (value.substr(i, 3) == "，") {
      pieces.emplace_back();
      i += 3;
    } else if (value[i] == ',' || value[i] == '/' || value[i] == '\\') {
      pieces.emplace_back();
      ++i;
    } else {
      pieces.back() += value[i++];
    }
  }
  return pieces;
}

bool ReadWlPresets(const std::string& programFolder) {
  LoadBuiltInWLPresets();
  const platform::SettingsFile config = Config(programFolder);
  if (!config.Exists()) return false;
  const platform::SettingsSnapshot file(config);
  for (int i = 1;; ++i) {
    const std::string value = file.GetString(kPreset, platform::Format("WL%d", i), "", kTextBuffer);
    if (value.empty() || ParseWLPreset(value) < 0) break;
  }
  // The workbench writes this section when it closes; rewriting an unchanged table key by key
  // would race with it for nothing.
  std::vector<platform::Profile::Write> writes;
  bool changed = false;
  const PtrArray<WLPreset>& table = WLPresetTable();
  for (std::int32_t i = 0; i < table.count; ++i) {
    const WLPreset& p = *table[i];
    const std::string key = platform::Format("WL%d", i + 1);
    const std::string value =
        platform::Format("%s,%.0f,%.0f", p.name.c_str(), double(p.width), double(p.level));
    if (!file.HasKey(kPreset, key) || file.GetString(kPreset, key, "", kTextBuffer) != value)
      changed = true;
    writes.push_back({kPreset, key, value});
  }
  // A user of a shared folder chose none of it: a copy in their own file would hide the shared
  // presets' later changes.
  if (!changed || config.Layered()) return false;
  return platform::Profile(config.Path()).WriteMany(writes);
}

void ReadStationConfig(const std::string& programFolder) {
  ReadWlPresets(programFolder);
  const platform::SettingsFile config = Config(programFolder);
  if (config.Exists()) {
    const platform::SettingsSnapshot file(config);
    StationConfig& c = Storage();
    auto text = [&](const char* key, const std::string& def) {
      return file.GetString(kVoxamo, key, def, kTextBuffer);
    };
    c.EnableVRColorDialog = file.GetInt(kVoxamo, "EnableVRColorDialog", 0);
    c.ShowProgressDialog = file.GetInt(kVoxamo, "ShowProgressDialog", c.ShowProgressDialog);
    c.EnableConvolution = file.GetInt(kVoxamo, "EnableConvolution", 1);
    c.EnableConvolutionDialog = file.GetInt(kVoxamo, "EnableConvolutionDialog", 0);
    const int record = file.GetInt(kVoxamo, "EnableAutoRecordScreen", -1);
    if (record != -1) c.EnableAutoRecordScreen = record;
    const int zbar = file.GetInt(kVoxamo, "EnableDrawZBarVr", -1);
    if (zbar != -1) c.EnableDrawZBarVr = zbar;
    const std::vector<std::string> rate = SplitValueList(text("ConvolutionRate", "1,0,0"));
    if (rate.size() >= 3)
      for (int i = 0; i < 3; ++i) c.ConvolutionRate[i] = ToFloat(rate[i]);
    const std::vector<std::string> range = SplitValueList(text("SampleRateRange", "-4,4"));
    if (range.size() >= 2)
      for (int i = 0; i < 2; ++i) c.SampleRateRange[i] = ToFloat(range[i]);
    // The user's own folders: a shared default in another user's home is not taken.
    auto folder = [&](const char* key, const std::string& def) {
      return file.GetFolder(kVoxamo, key, def, kTextBuffer);
    };
    const std::string autoSave = folder("AutoSavePath", "");
    if (!autoSave.empty() && !IsDrivePath(autoSave))
      AutoSavePath.Set(autoSave.back() == '/' ? autoSave : autoSave + "/");
    c.UploadPath = folder("UploadPath", c.UploadPath);
    const std::string converter = text("ProgramBmpToJpg", "");
    if (!converter.empty()) ProgramBmpToJpg = BareProgramName(converter);
    c.DialogTitle3 = text("DialogTitle3", c.DialogTitle3);
    c.IsMaxWorkWindow = file.GetInt(kVoxamo, "3DIsMaxWorkWindow", 0);
  }
  MprConvolutionEnabled = Storage().EnableConvolution != 0;
  std::copy(std::begin(Storage().ConvolutionRate), std::end(Storage().ConvolutionRate),
            MprConvolutionRate);
}

void ReadSiteConfig(const std::string& programFolder) {
  const platform::ProfileSnapshot file(programFolder + "vxSlicora.ini");
  if (file.GetString("vxNorvale", "version", "", kTextBuffer) != kSiteVersion) return;
  Storage().CprWindowWidth = ToFloat(file.GetString("vxNorvale", "CprWindowWidth", "25"));
  KeepLabelsShown = 1;
}

void ReadNerveToolColors(const std::string& programFolder) {
  const platform::SettingsFile config = Config(programFolder);
  if (!config.Exists()) return;
  const platform::SettingsSnapshot file(config);
  auto read = [&](const char* key, std::uint8_t* rgb) {
    const std::vector<std::string> parts =
        SplitValueList(file.GetString(kVoxamo, key, "", kTextBuffer));
    if (parts.size() < 3) return;
    for (int i = 0; i < 3; ++i) rgb[i] = std::uint8_t(std::atoi(parts[i].c_str()));
  };
  read("NerveToolColorNormal", Storage().NerveToolColorNormal);
  read("NerveToolColorSelect", Storage().NerveToolColorSelect);
}

bool SaveMaxWorkWindow(const std::string& programFolder) {
  platform::SettingsFile config = Config(programFolder);
  if (!config.Exists()) return true;
  errno = 0;
  if (config.WriteInt(kVoxamo, "3DIsMaxWorkWindow", Storage().IsMaxWorkWindow)) return true;
  if (errno == 0) errno = EIO;
  return false;
}

std::string GetIniWritePath(const std::string& programFolder) {
  return Config(programFolder).Path();
}

std::string TextureUnitsMessage(int units) {
  if (units >= 8) return {};
  return platform::Format("本机支持的纹理数目(%d)太少，无法正常显示", units);
}

}  // namespace vx::tridex

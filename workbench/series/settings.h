// The workbench's process-wide settings and the remote-archive profile.
//
// Settings come from two INI files in the program folder: the suite's shared
// "Voxamo配置.ini" ([Voxamo], [DataInfo], [DumpFile], [Voxamo_QR], [vxSign],
// [Preset]) and "vxSlicora.ini" ([vxNorvale]). Field names follow the keys.
// Everything here runs on the UI thread; workers only read the values.
//
// Every function takes the folder holding the files, so tests can point it
// elsewhere; callers pass platform::ProgramFolder() (the default).
//
// "Voxamo配置.ini" is read and written through platform::SettingsFile: in a
// program folder of the user's own it is the file there, as ever; in one shared
// with others (another owner's, or a group's) that file holds the defaults and
// this user's choices and folders live in the user's own file of that name in
// $XDG_CONFIG_HOME/vxsuite/, read over it.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "platform/process.h"

namespace vx {

inline constexpr char kConfigIniName[] = "Voxamo配置.ini";
inline constexpr char kRemoteProfileIniName[] = "vxSlicora.ini";
inline constexpr char kRemoteProfileVersion[] = "20210201";

// Global texts that are not settings.
inline constexpr char kLabelEditPlaceholder[] = "[ 右击编辑 ]";
inline constexpr char kLabelMeasurePlaceholder[] = "[ 点击测量 ]";
inline constexpr char kSimpleViewerProgram[] = "vxLitescope";

// Bits of WorkbenchSettings::DumpFlags, one per [DumpFile] switch.
enum DumpFlag : std::int32_t {
  kDumpTagIndex = 0x01,
  kDumpTagPosition = 0x02,
  kDumpTagNumber = 0x04,
  kDumpTagVR = 0x08,
  kDumpTagDescription = 0x10,
  kDumpTagValue = 0x20,
};

// One region-mark value's entry.
struct SignColorEntry {
  std::int32_t enabled = 1;
  std::uint32_t color = 0;  // 0x00RRGGBB: blue in bits 0-7, as written into pixels
  std::string name = "未命名";
  std::int32_t locked = 0;  // protected from painting, growing and merging; never stored
};

// The 256 mark values with the colour channels pre-scaled by Transparency.
struct SignColorTable {
  static constexpr int kCount = 256;

  SignColorEntry entries[kCount];
  std::uint8_t blue[kCount] = {};
  std::uint8_t green[kCount] = {};
  std::uint8_t red[kCount] = {};

  SignColorTable() { ResetToBuiltIn(); }
  // Built-in colours, enabled, named "未命名", unlocked. Derived tables untouched.
  void ResetToBuiltIn();
};

struct WorkbenchSettings {
  // [Voxamo]. The paths end with "/"; TempSavePath and UploadPath are
  // filled by InitDefaultSettings.
  std::string TempSavePath;
  std::string UploadPath;
  std::string AccpetFileSavePath;  // key spelt as in the shared file
  std::string DownloadPath;
  std::string Program3D32 = "vxTridex";
  std::string Program3D64 = "vxTridex64";
  std::int32_t AutoDelTempFile = 1;
  std::int32_t DragOneFile = 0;
  std::int32_t DataKeepDays = 0;
  std::int32_t CurveLineWidth = 1;    // at least 1
  std::int32_t ListOneLineCount = 4;  // 2..10
  std::int32_t DumpFilenameToIni = 0;
  std::int32_t EnableSignDialog = 0;
  std::string DialogTitle1 = "DICOM工作台[绿色版]";
  std::string DialogTitle2;
  std::string SaveScreenshotPath;
  std::int32_t SaveScreenshotMode = 0;
  std::int32_t SaveScreenType = 0;
  std::int32_t FileLoadMaxSize = 33554433;
  std::int32_t AutoStartRemoteServer = 0;
  std::string AETitle = "Voxamo";
  std::int32_t AEPort = 11121;
  std::vector<std::string> StudyTypes;  // from StudyTypeList
  std::int32_t EnableConvolution = 0;   // 0 none, 1 convolution, 2 unsharp masking
  float ConvolutionRate[3] = {0.1478f, 0.1183f, 0.0947f};
  std::int32_t EnableConvolutionSettingBtn = 0;
  std::int32_t ReceiveJsonSaveOut = 0;
  std::int32_t NiiFileCoupleLoad = 0;

  // [DumpFile]: DumpFlag bits, cleared by switches read as 0.
  std::int32_t DumpFlags = 0x7FFF;

  // [Voxamo_QR]: kept and written back, used by nothing else.
  std::string QRServerIP = "127.0.0.1";
  std::string QRServerAET = "QRSCP";
  std::int32_t QRServerPort = 109;
  std::string QRCallingAET = "QRSCU";
  std::int32_t QRCallingPort = 104;

  // [vxSign]
  std::int32_t ShowDicom = 1;
  std::int32_t ShowDraw = 1;
  std::int32_t ShowRangeValue = 65280;
  std::int32_t Transparency = 20;  // percent
  std::int32_t PixelSize = 1;
  std::int32_t SwellSize = 1;
  std::int32_t SignValueRange = 50;
  std::int32_t SignShowLimitLine = 0;
  std::int32_t SignUseConvexHull = 0;
  std::string SignFileDefaultExt = ".nii";
  SignColorTable SignColors;

  // Filled by the store, never read from a file.
  std::string LocalIpAddress;
  std::string VersionFileName;   // "Voxamo版本.ini"
  std::string LauncherFileName;  // "启动器"

  // The kept keys ("section\nkey") the user set in this copy since they were last written: a
  // save writes them whatever their value, as the user's last choice, and no other.
  std::set<std::string> UserSetKeys;
};

// [vxNorvale] of "vxSlicora.ini", read once and never written.
struct RemoteArchiveProfile {
  std::int32_t Valid = 0;  // 1 once a profile of the known version was read
  std::string SearchRequest;
  std::string SearchData;
  std::string DownloadRequest;
  std::string DownloadFormat;
  std::string SaveFilenameFormat;
  std::string StudyIDKey;
  std::string PatientIDKey;
  std::string PatientNameKey;
  std::string PatientBirthdayKey;
  std::string PatientSexKey;
  std::string ModalityKey;
  std::string StudyDateKey;
  std::string PatientFileSizeKey;
  std::string ZipFileSizeKey;
  std::string UploadDateKey;
  std::string UploadTimeKey;
  std::int32_t StudyIDPosX = 10;
  std::int32_t PatientIDPosX = 60;
  std::int32_t PatientNamePosX = 120;
  std::int32_t PatientSexPosX = 210;
  std::int32_t PatientBirthdayPosX = 230;
  std::int32_t ModalityPosX = 330;
  std::int32_t PatientFileSizePosX = 360;
  std::int32_t UploadDatePosX = 440;
  std::int32_t UploadTimePosX = 540;
  std::int32_t TempReadBufferSize = 40960;
};

// The process-wide instances.
WorkbenchSettings& Settings();
RemoteArchiveProfile& RemoteProfile();

// Built-in TempSavePath, UploadPath (folders under the user data folder),
// program names, version and launcher file names, and the mark colours.
void InitDefaultSettings(WorkbenchSettings& s = Settings());

// [Voxamo], [DumpFile], the window/level presets, the local address and
// [Voxamo_QR]. Nothing at all happens when the shared file does not exist.
void LoadSettings(WorkbenchSettings& s = Settings(),
                  const std::string& folder = platform::ProgramFolder());

// Writes the [Voxamo] and [Voxamo_QR] keys that are kept across runs,
// creating the file when needed: those the user set (MarkUserSet), also back
// to the value this copy started with. Any other key is written only when the
// file lacks it, so a value another program saved meanwhile stays, and so does
// one this copy's program changed on its own. False when a key could not be
// written; the user's keys are then still to be written.
bool SaveSettings(WorkbenchSettings& s = Settings(),
                  const std::string& folder = platform::ProgramFolder());

// Notes that the user set the [Voxamo] or [Voxamo_QR] key `key` (a field name of the kept keys,
// as "TempSavePath") to the value now in `s`.
void MarkUserSet(WorkbenchSettings& s, const std::string& key);

// Valid becomes 1 only when [vxNorvale] version is 20210201.
void LoadRemoteArchiveProfile(RemoteArchiveProfile& p = RemoteProfile(),
                              const std::string& folder = platform::ProgramFolder());

// [vxSign], only while EnableSignDialog is set.
void LoadSignSettings(WorkbenchSettings& s = Settings(),
                      const std::string& folder = platform::ProgramFolder());
bool SaveSignSettings(const WorkbenchSettings& s = Settings(),
                      const std::string& folder = platform::ProgramFolder());

// Scales every mark colour by Transparency into the blue, green and red tables.
void RebuildSignColorTables(WorkbenchSettings& s = Settings());

// Built-in presets, then [Preset] WL1, WL2, ... up to the first empty or
// rejected entry, then the whole table written back. Only with the file.
void LoadWindowLevelPresets(const std::string& folder = platform::ProgramFolder());

// The program folder's file (the shared defaults where the folder is shared).
std::string GetConfigIniPath(const std::string& folder = platform::ProgramFolder());
// The file this user's settings are written to: the one above in a folder of the user's own,
// else the user's own file. The file to name when a save fails.
std::string GetUserConfigIniPath(const std::string& folder = platform::ProgramFolder());
std::string GetVersionIniPath(const WorkbenchSettings& s = Settings(),
                              const std::string& folder = platform::ProgramFolder());
std::string GetLauncherPath(const WorkbenchSettings& s = Settings(),
                            const std::string& folder = platform::ProgramFolder());
std::string GetReceiveServicePath(const std::string& folder = platform::ProgramFolder());

// Single keys read or written outside the load and save points.
int ReadSlicoraDirectStart(const std::string& folder = platform::ProgramFolder());
int ReadRunMore(const std::string& folder = platform::ProgramFolder());
int ReadLicenceNotShow(const std::string& folder = platform::ProgramFolder());
bool WriteLicenceAccepted(const std::string& folder = platform::ProgramFolder());  // "1"
int ReadLaunchUpdate(const std::string& folder = platform::ProgramFolder());
bool ResetLaunchUpdate(const std::string& folder = platform::ProgramFolder());  // "0"
bool WriteAutoStartRemoteServer(int value, const std::string& folder = platform::ProgramFolder());

}  // namespace vx

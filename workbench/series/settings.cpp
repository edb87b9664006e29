/*
 * Fills the process-wide settings and the remote-archive profile from INI files and writes chosen
 * keys back. InitDefaultSettings comes first, then LoadSettings lays the file's values over the
 * defaults, and LoadSignSettings follows because it acts only on the EnableSignDialog value read
 * there. The readers work on a snapshot of the file, while the savers collect a list of writes and
 * hand it over in one call. SaveSettings and MarkUserSet share one list of kept keys, which
 * decides what can be marked and saved. Changes to mark colours or Transparency reach the scaled
 * channel tables only through RebuildSignColorTables.
 */
#include "workbench/series/settings.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "platform/profile.h"
#include "platform/settings_file.h"
#include "platform/text.h"
#include "shared/presets.h"
#include "shared/utility.h"

namespace vx {
namespace {

constexpr char kVoxamo[] = "Voxamo";
constexpr char kDumpFile[] = "DumpFile";
constexpr char kQR[] = "Voxamo_QR";
constexpr char kSign[] = "vxSign";
constexpr char kDataInfo[] = "DataInfo";
constexpr char kNorvale[] = "vxNorvale";

// Texts are read into a buffer of 1024 characters: at most 1023 survive.
constexpr std::size_t kTextChars = 1023;

// A template because the settings come from a SettingsSnapshot and the remote profile from a
// ProfileSnapshot; both offer the same GetString call.
template <class Snapshot>
std::string ReadText(const Snapshot& ini, const char* section, const char* key,
                     std::string_view def) {
  // A UTF-8 character takes up to four bytes, so 1023 * 4 + 1 = 4093 is requested and the cut to
  // 1023 is then made by whole characters, which keeps a multi-byte character from being split.
  return std::string(
      platform::FirstUtf8Chars(ini.GetString(section, key, def, kTextChars * 4 + 1), kTextChars));
}

// A folder of the user's (temporary, download, receive, upload, screenshot folders): a shared
// default that lies in another user's home is not taken (SettingsSnapshot::GetFolder).
std::string ReadFolder(const platform::SettingsSnapshot& ini, const char* key,
                       std::string_view def) {
  // Same length rule as ReadText, but through GetFolder and with the section fixed to [Voxamo],
  // where the folder keys read here live.
  return std::string(
      platform::FirstUtf8Chars(ini.GetFolder(kVoxamo, key, def, kTextChars * 4 + 1), kTextChars));
}

// Settings are saved key by key; collecting the keys lets the file be replaced once.
using Writes = std::vector<platform::Profile::Write>;

// Only appends to the list; nothing reaches the file until the caller passes the list to
// WriteMany.
void WriteText(Writes& writes, const char* section, const char* key, std::string_view value) {
  writes.push_back({section, std::string(key), std::string(value)});
}

void WriteInt(Writes& writes, const char* section, const char* key, int value) {
  WriteText(writes, section, key, platform::Format("%d", value));
}

// List settings accept ",", the full-width comma, "/" and "\" as separators.
std::vector<std::string> SplitList(std::string text) {
  // All separators are first turned into "|", so one split is enough: "CT,MR/DX" becomes
  // "CT|MR|DX" and yields three parts. A "|" already in the text separates as well.
  ReplaceChar(text, U',', U'|');
  ReplaceChar(text, U'，', U'|');
  ReplaceChar(text, U'/', U'|');
  ReplaceChar(text, U'\\', U'|');
  std::vector<std::string> parts;
  SplitToArray(parts, text, '|');
  return parts;
}

// Names written for Windows ("vxTridex64.exe") start the same program here.
std::string StripExe(std::string name) {
  // The length must exceed 4, so a name that is just ".exe" is left alone instead of becoming
  // empty. The comparison ignores case, so ".EXE" is cut too.
  if (name.size() > 4 &&
      platform::EqualsNoCase(std::string_view(name).substr(name.size() - 4), ".exe"))
    name.resize(name.size() - 4);
  return name;
}

// Colours of mark values 0 to 7 as 0x00RRGGBB, so 0x0000FF is blue and 0xFF0000 red. Value 0 is
// black, which scales to 0 in all three channel tables.
constexpr std::uint32_t kBuiltInColors[8] = {0x000000, 0x0000FF, 0xFFFF00, 0xFF0000,
                                             0x00FF00, 0xFF00FF, 0xFF80FF, 0xFF0080};
constexpr std::uint32_t kBuiltInGrey = 0xC8C8C8;

// The keys SaveSettings keeps, in the order it writes them.
Writes KeptWrites(const WorkbenchSettings& s) {
  // Both SaveSettings and MarkUserSet build on this list, so a key added here becomes savable and
  // markable at once. Its section and key must match those LoadSettings reads, or the saved value
  // is not found again.
  Writes ini;
  WriteText(ini, kVoxamo, "TempSavePath", s.TempSavePath);
  WriteText(ini, kVoxamo, "DownloadPath", s.DownloadPath);
  WriteText(ini, kVoxamo, "AccpetFileSavePath", s.AccpetFileSavePath);
  WriteText(ini, kVoxamo, "Program3D32", s.Program3D32);
  WriteText(ini, kVoxamo, "Program3D64", s.Program3D64);
  WriteText(ini, kVoxamo, "SaveScreenshotPath", s.SaveScreenshotPath);
  WriteInt(ini, kVoxamo, "SaveScreenshotMode", s.SaveScreenshotMode);
  WriteInt(ini, kVoxamo, "SaveScreenType", s.SaveScreenType);
  WriteInt(ini, kVoxamo, "EnableConvolutionSettingBtn", s.EnableConvolutionSettingBtn);
  WriteText(ini, kQR, "QRServerIP", s.QRServerIP);
  WriteText(ini, kQR, "QRServerAET", s.QRServerAET);
  WriteInt(ini, kQR, "QRServerPort", s.QRServerPort);
  WriteInt(ini, kQR, "QRCallingPort", s.QRCallingPort);
  WriteText(ini, kQR, "QRCallingAET", s.QRCallingAET);
  return ini;
}

// Joins section and key as UserSetKeys holds them, for example "Voxamo\nTempSavePath". Marking and
// saving both use this form, so their lookups agree. The key is dereferenced, so it must be set,
// as WriteText does.
std::string KeptName(const platform::Profile::Write& w) { return w.section + "\n" + *w.key; }

// The configuration as this user sees it: the program folder's file, under the user's own file
// where the folder is shared with others.
platform::SettingsFile Config(const std::string& folder) { return {folder, kConfigIniName}; }

}  // namespace

// Leaves the blue, green and red tables as they were, so a caller that needs them must run
// RebuildSignColorTables afterwards, as InitDefaultSettings does.
void SignColorTable::ResetToBuiltIn() {
  for (int n = 0; n < kCount; ++n) {
    entries[n].enabled = 1;
    // The first eight values get distinct colours; values 8 to 255 share one grey.
    entries[n].color = n < 8 ? kBuiltInColors[n] : kBuiltInGrey;
    entries[n].name = "未命名";
    entries[n].locked = 0;
  }
}

WorkbenchSettings& Settings() {
  // Built on the first call and then kept, so callers share one object and its reference stays
  // valid while the program runs. Until InitDefaultSettings or LoadSettings runs it holds only the
  // defaults of its member declarations.
  static WorkbenchSettings settings;
  return settings;
}

RemoteArchiveProfile& RemoteProfile() {
  static RemoteArchiveProfile profile;
  return profile;
}

// Must run before LoadSettings: that returns early when there is no configuration file, and it
// would then leave the temporary and upload paths empty. Running it later would overwrite loaded
// paths and colours.
void InitDefaultSettings(WorkbenchSettings& s) {
  s.TempSavePath = platform::UserDataSubfolder("vxTempData");
  s.Program3D32 = "vxTridex";
  s.Program3D64 = "vxTridex64";
  s.VersionFileName = "Voxamo版本.ini";
  s.LauncherFileName = "启动器";
  s.UploadPath = platform::UserDataSubfolder("vxUpload");
  s.SignColors.ResetToBuiltIn();
  RebuildSignColorTables(s);
}

void LoadSettings(WorkbenchSettings& s, const std::string& folder) {
  const platform::SettingsFile config = Config(folder);
  // Without a file `s` keeps what it had; the presets and the local address are not loaded either.
  if (!config.Exists()) return;
  const platform::SettingsSnapshot ini(config);  // a few hundred keys: one read of each file

  // The default for two keys: received files go to the temporary folder unless AccpetFileSavePath
  // names another.
  const std::string tempData = platform::UserDataSubfolder("vxTempData");
  s.TempSavePath = ReadFolder(ini, "TempSavePath", tempData);
  s.UploadPath = ReadFolder(ini, "UploadPath", platform::UserDataSubfolder("vxUpload"));
  s.AccpetFileSavePath = ReadFolder(ini, "AccpetFileSavePath", tempData);
  s.DownloadPath = ReadFolder(ini, "DownloadPath", platform::UserDataSubfolder("vxDownloadData"));
  s.Program3D32 = StripExe(ReadText(ini, kVoxamo, "Program3D32", "vxTridex"));
  s.Program3D64 = StripExe(ReadText(ini, kVoxamo, "Program3D64", "vxTridex64"));
  s.AutoDelTempFile = ini.GetInt(kVoxamo, "AutoDelTempFile", 1);
  s.DragOneFile = ini.GetInt(kVoxamo, "DragOneFile", 0);
  s.DataKeepDays = ini.GetInt(kVoxamo, "DataKeepDays", 0);
  s.CurveLineWidth = std::max(1, ini.GetInt(kVoxamo, "CurveLineWidth", 1));
  // Values outside 2 to 10 are pulled to the nearer end: 0 becomes 2 and 25 becomes 10.
  s.ListOneLineCount = std::clamp(ini.GetInt(kVoxamo, "ListOneLineCount", 4), 2, 10);
  s.DumpFilenameToIni = ini.GetInt(kVoxamo, "DumpFilenameToIni", 0);
  s.EnableSignDialog = ini.GetInt(kVoxamo, "EnableSignDialog", 0);
  s.DialogTitle1 = ReadText(ini, kVoxamo, "DialogTitle1", "DICOM工作台[绿色版]");
  s.DialogTitle2 = ReadText(ini, kVoxamo, "DialogTitle2", "");
  s.SaveScreenshotPath = ReadFolder(ini, "SaveScreenshotPath", "");
  s.SaveScreenshotMode = ini.GetInt(kVoxamo, "SaveScreenshotMode", 0);
  s.SaveScreenType = ini.GetInt(kVoxamo, "SaveScreenType", 0);

  // From here some keys use the current value in `s` as their default, so a missing key keeps what
  // is there, whereas the keys above fall back to fixed values.
  s.FileLoadMaxSize = ini.GetInt(kVoxamo, "FileLoadMaxSize", s.FileLoadMaxSize);
  s.AutoStartRemoteServer = ini.GetInt(kVoxamo, "AutoStartRemoteServer", s.AutoStartRemoteServer);
  s.AETitle = ReadText(ini, kVoxamo, "AETitle", s.AETitle);
  s.AEPort = ini.GetInt(kVoxamo, "AEPort", s.AEPort);

  static constexpr struct {
    const char* key;
    std::int32_t bit;
  } kDumpSwitches[] = {
      {"ShowTagIndex", kDumpTagIndex},
      {"ShowTagPosition", kDumpTagPosition},
      {"ShowTagNumber", kDumpTagNumber},
      {"ShowTagVR", kDumpTagVR},
      {"ShowTagDescription", kDumpTagDescription},
      {"ShowTagValue", kDumpTagValue},
  };
  // A missing switch counts as 1 and leaves its bit alone. Bits are only cleared: ShowTagVR=0
  // turns 0x7FFF into 0x7FF7, and a later load with the switch at 1 does not set the bit again.
  for (const auto& sw : kDumpSwitches)
    if (ini.GetInt(kDumpFile, sw.key, 1) == 0) s.DumpFlags &= ~sw.bit;

  LoadWindowLevelPresets(folder);
  ReadLocalIpAddress(s.LocalIpAddress);

  s.QRServerIP = ReadText(ini, kQR, "QRServerIP", "127.0.0.1");
  s.QRServerAET = ReadText(ini, kQR, "QRServerAET", "QRSCP");
  s.QRServerPort = ini.GetInt(kQR, "QRServerPort", 109);
  s.QRCallingAET = ReadText(ini, kQR, "QRCallingAET", "QRSCU");
  s.QRCallingPort = ini.GetInt(kQR, "QRCallingPort", 104);

  // An empty or missing list keeps the study types already in `s`.
  if (std::string list = ReadText(ini, kVoxamo, "StudyTypeList", ""); !list.empty())
    s.StudyTypes = SplitList(std::move(list));

  s.EnableConvolution = ini.GetInt(kVoxamo, "EnableConvolution", s.EnableConvolution);
  if (std::string rate = ReadText(ini, kVoxamo, "ConvolutionRate", ""); !rate.empty()) {
    std::vector<std::string> parts = SplitList(std::move(rate));
    // The three rates are replaced together or not at all: with fewer than three parts the old
    // ones stay, and parts after the third are ignored.
    if (parts.size() >= 3)
      for (int i = 0; i < 3; ++i)
        s.ConvolutionRate[i] = static_cast<float>(platform::ReadDecimalReal(parts[i]));
  }

  s.EnableConvolutionSettingBtn =
      ini.GetInt(kVoxamo, "EnableConvolutionSettingBtn", s.EnableConvolutionSettingBtn);
  s.ReceiveJsonSaveOut = ini.GetInt(kVoxamo, "ReceiveJsonSaveOut", s.ReceiveJsonSaveOut);
  s.NiiFileCoupleLoad = ini.GetInt(kVoxamo, "NiiFileCoupleLoad", s.NiiFileCoupleLoad);
}

bool SaveSettings(WorkbenchSettings& s, const std::string& folder) {
  // One edit of the file under its lock: what the user set here wins, any other key is only
  // filled in where the file lacks it, so another copy's choice since this copy started stays.
  Writes writes = KeptWrites(s);
  for (platform::Profile::Write& w : writes)
    w.onlyWhereMissing = s.UserSetKeys.count(KeptName(w)) == 0;
  // Returning before the clear keeps the marks after a failed write, so the next save still treats
  // those keys as the user's choice.
  if (!Config(folder).WriteMany(writes)) return false;
  s.UserSetKeys.clear();
  return true;
}

// Only the name is noted; the value is taken from `s` when SaveSettings runs, so a later change to
// the field is what gets written. The section is not compared, and a key outside the kept list
// marks nothing.
void MarkUserSet(WorkbenchSettings& s, const std::string& key) {
  for (const platform::Profile::Write& w : KeptWrites(s))
    if (*w.key == key) s.UserSetKeys.insert(KeptName(w));
}

void LoadRemoteArchiveProfile(RemoteArchiveProfile& p, const std::string& folder) {
  // Cleared first and set again only at the end, so a missing file or another version leaves the
  // profile marked invalid. The other fields then keep their earlier contents, so Valid has to be
  // checked before they are used.
  p.Valid = 0;
  const platform::ProfileSnapshot ini(folder + kRemoteProfileIniName);
  if (!platform::EqualsNoCase(ReadText(ini, kNorvale, "version", ""), kRemoteProfileVersion))
    return;

  // Pairs each key with a pointer to its member, so one loop fills all the text fields. The
  // integer positions need a second table because their member type differs.
  static constexpr struct {
    const char* key;
    std::string RemoteArchiveProfile::*field;
  } kTexts[] = {
      {"SearchRequest", &RemoteArchiveProfile::SearchRequest},
      {"SearchData", &RemoteArchiveProfile::SearchData},
      {"DownloadRequest", &RemoteArchiveProfile::DownloadRequest},
      {"DownloadFormat", &RemoteArchiveProfile::DownloadFormat},
      {"SaveFilenameFormat", &RemoteArchiveProfile::SaveFilenameFormat},
      {"StudyIDKey", &RemoteArchiveProfile::StudyIDKey},
      {"PatientIDKey", &RemoteArchiveProfile::PatientIDKey},
      {"PatientNameKey", &RemoteArchiveProfile::PatientNameKey},
      {"PatientBirthdayKey", &RemoteArchiveProfile::PatientBirthdayKey},
      {"PatientSexKey", &RemoteArchiveProfile::PatientSexKey},
      {"ModalityKey", &RemoteArchiveProfile::ModalityKey},
      {"StudyDateKey", &RemoteArchiveProfile::StudyDateKey},
      {"PatientFileSizeKey", &RemoteArchiveProfile::PatientFileSizeKey},
      {"ZipFileSizeKey", &RemoteArchiveProfile::ZipFileSizeKey},
      {"UploadDateKey", &RemoteArchiveProfile::UploadDateKey},
      {"UploadTimeKey", &RemoteArchiveProfile::UploadTimeKey},
  };
  // A missing text key empties its field, while a missing position below keeps its current value.
  for (const auto& t : kTexts) p.*t.field = ReadText(ini, kNorvale, t.key, "");

  static constexpr struct {
    const char* key;
    std::int32_t RemoteArchiveProfile::*field;
  } kPositions[] = {
      {"StudyIDPosX", &RemoteArchiveProfile::StudyIDPosX},
      {"PatientIDPosX", &RemoteArchiveProfile::PatientIDPosX},
      {"PatientNamePosX", &RemoteArchiveProfile::PatientNamePosX},
      {"PatientSexPosX", &RemoteArchiveProfile::PatientSexPosX},
      {"PatientBirthdayPosX", &RemoteArchiveProfile::PatientBirthdayPosX},
      {"ModalityPosX", &RemoteArchiveProfile::ModalityPosX},
      {"PatientFileSizePosX", &RemoteArchiveProfile::PatientFileSizePosX},
      {"UploadDatePosX", &RemoteArchiveProfile::UploadDatePosX},
      {"UploadTimePosX", &RemoteArchiveProfile::UploadTimePosX},
  };
  for (const auto& t : kPositions) p.*t.field = ini.GetInt(kNorvale, t.key, p.*t.field);
  p.TempReadBufferSize = ini.GetInt(kNorvale, "TempReadBufferSize", 40960);
  p.Valid = 1;
}

void LoadSignSettings(WorkbenchSettings& s, const std::string& folder) {
  const platform::SettingsFile config = Config(folder);
  // EnableSignDialog is a [Voxamo] key, so LoadSettings has to run first for this test to see the
  // user's value.
  if (s.EnableSignDialog == 0 || !config.Exists()) return;
  const platform::SettingsSnapshot ini(config);  // a few hundred keys: one read of each file

  s.ShowDicom = ini.GetInt(kSign, "ShowDicom", s.ShowDicom);
  s.ShowDraw = ini.GetInt(kSign, "ShowDraw", s.ShowDraw);
  s.ShowRangeValue = ini.GetInt(kSign, "ShowRangeValue", s.ShowRangeValue);
  s.Transparency = ini.GetInt(kSign, "Transparency", s.Transparency);
  s.PixelSize = ini.GetInt(kSign, "PixelSize", s.PixelSize);
  s.SwellSize = ini.GetInt(kSign, "SwellSize", s.SwellSize);
  s.SignValueRange = ini.GetInt(kSign, "SignValueRange", s.SignValueRange);
  s.SignShowLimitLine = ini.GetInt(kSign, "SignShowLimitLine", s.SignShowLimitLine);
  s.SignUseConvexHull = ini.GetInt(kSign, "SignUseConvexHull", s.SignUseConvexHull);
  // An extension stored as empty is not taken over; the previous one stays.
  if (std::string ext = ReadText(ini, kSign, "SignFileDefaultExt", s.SignFileDefaultExt);
      !ext.empty())
    s.SignFileDefaultExt = std::move(ext);

  std::vector<std::string> fields;
  for (int n = 0; n < SignColorTable::kCount; ++n) {
    std::string text = ReadText(ini, kSign, platform::Format("ShowColor_%d", n).c_str(), "");
    // Reading ends at the first missing entry, so with ShowColor_0, ShowColor_1 and ShowColor_3
    // present the last is not read. Entries from the gap on keep their present values.
    if (text.empty()) break;
    SplitToArray(fields, text, ',');
    SignColorEntry& entry = s.SignColors.entries[n];
    if (!fields.empty()) entry.enabled = TextToInt(fields[0]);
    // The colour needs all three channels and the name a fifth field; a shorter text changes only
    // the parts it has. "1,255,0,128,A" gives enabled 1, colour 0x8000FF and name "A".
    if (fields.size() >= 4) {
      auto channel = [&](int i) {
        // Keeps the low 8 bits, so an out-of-range number cannot spill into the neighbouring
        // channel: 256 becomes 0 and -1 becomes 255.
        return static_cast<std::uint32_t>(TextToInt(fields[i])) & 0xFFu;
      };
      entry.color = channel(1) | (channel(2) << 8) | (channel(3) << 16);
    }
    if (fields.size() >= 5) entry.name = fields[4];
  }
  // Has to come after both Transparency and the colours were read, since the scaled tables depend
  // on both.
  RebuildSignColorTables(s);
}

bool SaveSignSettings(const WorkbenchSettings& s, const std::string& folder) {
  // With the dialog switched off there is nothing to save, which counts as success.
  if (s.EnableSignDialog == 0) return true;
  Writes ini;
  WriteInt(ini, kSign, "ShowDicom", s.ShowDicom);
  WriteInt(ini, kSign, "ShowDraw", s.ShowDraw);
  WriteInt(ini, kSign, "ShowRangeValue", s.ShowRangeValue);
  WriteInt(ini, kSign, "Transparency", s.Transparency);
  WriteInt(ini, kSign, "PixelSize", s.PixelSize);
  WriteInt(ini, kSign, "SwellSize", s.SwellSize);
  WriteInt(ini, kSign, "SignValueRange", s.SignValueRange);
  WriteInt(ini, kSign, "SignUseConvexHull", s.SignUseConvexHull);
  WriteInt(ini, kSign, "SignShowLimitLine", s.SignShowLimitLine);
  WriteText(ini, kSign, "SignFileDefaultExt", s.SignFileDefaultExt);
  // Writes all 256 entries, even unchanged ones, because LoadSignSettings stops at the first gap
  // in the numbering.
  for (int n = 0; n < SignColorTable::kCount; ++n) {
    const SignColorEntry& e = s.SignColors.entries[n];
    // Channels go out from the low byte up, blue, green, red, the order LoadSignSettings expects:
    // colour 0xFF0080 is written as "1,128,0,255,name" for an enabled entry.
    std::string value =
        platform::Format("%d,%d,%d,%d,%s", e.enabled, static_cast<int>(e.color & 0xFF),
                         static_cast<int>((e.color >> 8) & 0xFF),
                         static_cast<int>((e.color >> 16) & 0xFF), e.name.c_str());
    WriteText(ini, kSign, platform::Format("ShowColor_%d", n).c_str(), value);
  }
  return Config(folder).WriteMany(ini);
}

void RebuildSignColorTables(WorkbenchSettings& s) {
  // The product is formed in double and then narrowed, so 20 gives exactly 0.2f.
  const float f = static_cast<float>(static_cast<float>(s.Transparency) * 0.01);
  // Out-of-range transparencies keep the low 8 bits of the product, computed
  // wide enough that the conversion itself cannot overflow.
  auto scale = [f](std::uint32_t channel) {
    // The fraction is dropped. At Transparency 20 a channel of 200 becomes 40; at 200 it gives
    // 400, stored as 400 - 256 = 144.
    return static_cast<std::uint8_t>(static_cast<std::int64_t>(static_cast<float>(channel) * f) &
                                     0xFF);
  };
  SignColorTable& t = s.SignColors;
  for (int n = 0; n < SignColorTable::kCount; ++n) {
    const std::uint32_t c = t.entries[n].color;
    t.blue[n] = scale(c & 0xFF);
    t.green[n] = scale((c >> 8) & 0xFF);
    t.red[n] = scale((c >> 16) & 0xFF);
  }
}

void LoadWindowLevelPresets(const std::string& folder) {
  const platform::SettingsFile config = Config(folder);
  if (!config.Exists()) return;
  // Loaded before the file's entries are parsed, and only once the file is known to exist, so
  // without it the preset table is left untouched.
  LoadBuiltInWLPresets();
  const platform::SettingsSnapshot ini(config);  // a few hundred keys: one read of each file
  for (int n = 1;; ++n) {
    std::string value = ReadText(ini, "Preset", platform::Format("WL%d", n).c_str(), "");
    // The numbering must have no gap: if WL3 is empty or rejected, WL4 is not looked at. The empty
    // test comes first, so the parser is not given an empty text.
    if (value.empty() || ParseWLPreset(value) < 0) break;
  }
  // The table is written back into the file it came from; a user of a shared folder has chosen
  // none of it, and a copy in their own file would hide the shared presets' later changes.
  if (!config.Layered()) SaveWLPresets(config.Path());
}

// Plain concatenation, as in the other path helpers, so `folder` must end with "/".
std::string GetConfigIniPath(const std::string& folder) { return folder + kConfigIniName; }

// Asks SettingsFile for the path instead of joining it, because in a shared folder the file
// written to is the user's own.
std::string GetUserConfigIniPath(const std::string& folder) { return Config(folder).Path(); }

std::string GetVersionIniPath(const WorkbenchSettings& s, const std::string& folder) {
  return folder + s.VersionFileName;
}

std::string GetLauncherPath(const WorkbenchSettings& s, const std::string& folder) {
  return folder + s.LauncherFileName;
}

std::string GetReceiveServicePath(const std::string& folder) {
  return folder + "duVizivuzi/duVizivuzi";
}

int ReadSlicoraDirectStart(const std::string& folder) {
  return Config(folder).GetInt(kVoxamo, "SlicoraDirectStart", 0);
}

int ReadRunMore(const std::string& folder) { return Config(folder).GetInt(kVoxamo, "RunMore", 0); }

int ReadLicenceNotShow(const std::string& folder) {
  return Config(folder).GetInt(kDataInfo, "LicenceNotShow", 0);
}

// Sets the key that ReadLicenceNotShow reads, where a missing key counts as 0, that is, not yet
// accepted.
bool WriteLicenceAccepted(const std::string& folder) {
  return Config(folder).WriteString(kDataInfo, "LicenceNotShow", "1");
}

int ReadLaunchUpdate(const std::string& folder) {
  return Config(folder).GetInt(kVoxamo, "LaunchUpdate", 0);
}

bool ResetLaunchUpdate(const std::string& folder) {
  return Config(folder).WriteString(kVoxamo, "LaunchUpdate", "0");
}

// Writes the file only; the AutoStartRemoteServer field in Settings() is not changed. The key is
// not in KeptWrites, so SaveSettings does not write it.
bool WriteAutoStartRemoteServer(int value, const std::string& folder) {
  return Config(folder).WriteString(kVoxamo, "AutoStartRemoteServer",
                                    platform::Format("%d", value));
}

}  // namespace vx

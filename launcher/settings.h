// What the launcher vxRenova knows before it checks anything: its program folder and the
// folders and files built from it, the update site, the LAN update configuration, and the keys it
// reads and writes in the suite's configuration file "Voxamo配置.ini".
//
// The update site is https unless the configuration names a plain http address explicitly
// ([Voxamo] UpdateSite=http://...); certificates are verified against the system's store, or
// against the one PEM file that [Voxamo] UpdateCaFile names (a site with a CA of its own).
//
// Plain data and file reads; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/settings_file.h"

namespace vx::launcher {

// Program files. The workbench is started with the launch keyword (shared/launch.h); the
// launcher's own next version waits in the staging folder under kLauncherProgram, where the
// workbench's close-time action looks for it.
inline constexpr char kLauncherProgram[] = "vxRenova";
inline constexpr char kWorkbenchProgram[] = "vxSlicora64";

// Folders and files in the program folder.
inline constexpr char kStagingFolder[] = "vxTemp/";
inline constexpr char kBackupFolder[] = "vxBackup/";
inline constexpr char kSharedConfigName[] = "Voxamo配置.ini";
inline constexpr char kVersionListName[] = "Voxamo版本.ini";

// The update site: the version list and each offered file ("/update/<name>").
inline constexpr char kDefaultUpdateSite[] = "https://voxamo.example.org";
inline constexpr char kVersionListPage[] = "/update/update.html";
inline constexpr char kItemPages[] = "/update/";

// Sections and keys of the configuration file.
inline constexpr char kVoxamoSection[] = "Voxamo";
inline constexpr char kDataInfoSection[] = "DataInfo";
inline constexpr char kNeedNotCheckUpdateKey[] = "NeedNotCheckUpdate";
inline constexpr char kLanUpdateConfigFileKey[] = "LanUpdateConfigFile";
inline constexpr char kLaunchUpdateKey[] = "LaunchUpdate";
inline constexpr char kNeedUpdateKey[] = "NeedUpdate";
inline constexpr char kLicenceNotShowKey[] = "LicenceNotShow";
inline constexpr char kUpdateSiteKey[] = "UpdateSite";
inline constexpr char kUpdateCaFileKey[] = "UpdateCaFile";

// Values are read with a limit of 1023 characters (a 1024-byte buffer).
inline constexpr int kValueBuffer = 1024;

struct LauncherSettings {
  std::string programFolder;  // with a trailing '/'
  // The LAN update configuration; empty: the web update.
  std::string lanConfigPath;
  // scheme://host[:port] without a trailing '/'; empty when the configured address is not one
  // the launcher will use (then the web check finds nothing and the dialog says why).
  std::string site;
  std::string configuredSite;  // as written, for the log
  std::string caFile;          // empty: the system's certificate store
  // The file name of the running launcher: its own file is staged, never overwritten.
  std::string ownFileName = kLauncherProgram;
  int connectTimeoutMs = 10000;
  // A site silent this long fails the transfer; the dialog then says so and is idle again.
  int readTimeoutMs = 15000;
  // The version list of the start-up check must arrive within this, connecting included: the
  // longest a site, however it answers, keeps the user waiting for any window.
  int startupDeadlineMs = 25000;
  // A transfer that brings fewer than minimumRate bytes a second over a whole rateWindowMs fails:
  // a site trickling a file would otherwise keep the dialog busy for days.
  std::uint32_t minimumRate = 1024;
  int rateWindowMs = 60000;

  std::string StagingFolder() const { return programFolder + kStagingFolder; }
  std::string BackupFolder() const { return programFolder + kBackupFolder; }
  // The program folder's configuration file (the shared defaults where the folder is shared).
  std::string ConfigPath() const { return programFolder + kSharedConfigName; }
  // The configuration as this user reads and writes it: ConfigPath() in a folder of the user's
  // own, else the user's own file read over it.
  platform::SettingsFile Config() const { return {programFolder, kSharedConfigName}; }
  std::string VersionListPath() const { return StagingFolder() + kVersionListName; }
};

// The settings of a launcher in `programFolder` (with '/'): the configuration's keys when the
// file exists, the running executable's file name, the default time-outs.
LauncherSettings LoadLauncherSettings(const std::string& programFolder);

// The address the launcher uses for a configured one: empty gives kDefaultUpdateSite; "https://"
// and "http://" addresses (any case) are kept; a bare host gets "https://"; anything else (another
// scheme, blanks or control characters) is refused. One trailing '/' is dropped.
std::optional<std::string> ResolveUpdateSite(std::string_view configured);

// The host (and port) of a site address, for the log lines that name the site.
std::string SiteHost(std::string_view site);

// True for the suite's own programs, which must carry the version marker offered for them.
bool IsSuiteProgram(std::string_view name, std::string_view ownFileName);

}  // namespace vx::launcher

/*
 * Builds the launcher's settings from the configuration and the running executable, and holds the
 * rules for site addresses and program names. LoadLauncherSettings passes the configured address
 * through ResolveUpdateSite, and SiteHost later shortens such an address for display. Nothing here
 * reports an error: a refused address simply leaves the site empty.
 */
#include "launcher/settings.h"

#include <unistd.h>

#include <climits>

#include "platform/text.h"
#include "shared/utility.h"

namespace vx::launcher {
namespace {

// readlink adds no terminating zero, so the name is cut by the returned length; a failed read
// falls back to kLauncherProgram.
std::string RunningFileName() {
  char path[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return kLauncherProgram;
  const std::string name = GetFileNameWithExt(std::string_view(path, static_cast<size_t>(n)));
  return name.empty() ? std::string(kLauncherProgram) : name;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         platform::EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace

std::optional<std::string> ResolveUpdateSite(std::string_view configured) {
  std::string site(platform::TrimBlanks(configured));
  if (site.empty()) return std::string(kDefaultUpdateSite);
  // Unsigned, so that UTF-8 bytes above 0x7f do not turn negative and get refused as control
  // characters.
  for (const unsigned char c : site)
    if (c <= 0x20 || c == 0x7f) return std::nullopt;
  if (!StartsWithNoCase(site, "https://") && !StartsWithNoCase(site, "http://")) {
    // A bare host; any other scheme is not one we speak.
    if (site.find("://") != std::string::npos) return std::nullopt;
    site = "https://" + site;
  }
  const size_t host = site.find("://") + 3;
  if (host >= site.size() || site[host] == '/') return std::nullopt;
  if (site.back() == '/') site.pop_back();
  return site;
}

std::string SiteHost(std::string_view site) {
  const size_t scheme = site.find("://");
  std::string_view rest = scheme == std::string_view::npos ? site : site.substr(scheme + 3);
  return std::string(rest.substr(0, rest.find('/')));
}

// The running file's name counts too, so a renamed launcher is still held to the marker check.
bool IsSuiteProgram(std::string_view name, std::string_view ownFileName) {
  for (const char* program : {kLauncherProgram, kWorkbenchProgram, "vxTridex64", "vxLitescope"})
    if (platform::EqualsNoCase(name, program)) return true;
  return platform::EqualsNoCase(name, ownFileName);
}

LauncherSettings LoadLauncherSettings(const std::string& programFolder) {
  LauncherSettings s;
  s.programFolder = programFolder;
  s.ownFileName = RunningFileName();
  // Both files read once for all the keys; a missing file reads as empty values.
  const platform::SettingsSnapshot config(s.Config());
  s.lanConfigPath = config.GetString(kVoxamoSection, kLanUpdateConfigFileKey, "", kValueBuffer);
  // A share named the other system's way.
  for (char& c : s.lanConfigPath)
    if (c == '\\') c = '/';
  s.configuredSite = config.GetString(kVoxamoSection, kUpdateSiteKey, "", kValueBuffer);
  // An unset key resolves to the default site, so an empty result here always means a refused
  // address.
  s.site = ResolveUpdateSite(s.configuredSite).value_or("");
  s.caFile = config.GetString(kVoxamoSection, kUpdateCaFileKey, "", kValueBuffer);
  return s;
}

}  // namespace vx::launcher

// The update check of start-up: which of the suite's files in the program folder are older than
// what the update site's version list ("Voxamo版本.ini", [Voxamo] <file name>=YYYYMMDD) or the LAN
// update configuration ([Voxamo] Version=20210624, File1=<name>,<YYYYMMDD>, ...) offers. The
// checks themselves are members of UpdateItemList (update_items.h); these are their parts.
//
// UI thread at start-up, before any window exists; the version list is fetched there, blocking,
// within the settings' time-outs.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shared/date_version.h"

namespace vx::launcher {

class OwnFolder;
struct LauncherSettings;
struct UpdateItem;

// The one LAN configuration format the launcher reads.
inline constexpr char kLanConfigFormat[] = "20210624";

// Why nothing can be written into `folder` (it could not be opened or made, or this user may not
// make files in it), naming the folder and the reason, for the user; "" when it takes new files.
std::string FolderRefusal(const OwnFolder& folder);

// Fetches the version list into the staging folder: 0 stored, -1 no connection, -2 a bad status,
// -3 a reply that is no version list (far too large), -4 the list could not be written (when the
// staging folder takes no file at all, FolderRefusal says why and the site is not asked). `why`,
// when given, gets the reason for the user; the debug line goes to stderr. `cancel`, when given and
// set, ends the fetch early (-1). `deadlineMs` (0: none) bounds the whole fetch, as start-up does
// with the settings' start-up deadline. `siteAnswered`, when given, says whether the site was
// reached at all (a refusal or time-out of the connection is no answer; a list that could not be
// kept is no fault of the connection and counts as answered).
int DownloadVersionFile(const LauncherSettings& settings, std::string* why = nullptr,
                        const std::atomic<bool>* cancel = nullptr, int deadlineMs = 0,
                        bool* siteAnswered = nullptr);

// Web check of one item against the stored version list: 1 outdated, 0 current. Sets the item's
// offeredDate from the list. An item the list offers nothing for (key missing or empty) is
// current, even when it is not installed: there is nothing to fetch for it.
int IsWebItemOutdated(const LauncherSettings& settings, UpdateItem& item);

// LAN check of one item against its entry: 1 outdated, 0 current. Programs (".exe", or one of
// the suite's programs, which carry no extension here) are judged by their version marker and
// ".ini" files by [Voxamo] LanUpdateVersion; a local file that has none counts as outdated.
// Other files count as version 0. Sets the item's offeredDate from the entry.
int IsLanItemOutdated(const LauncherSettings& settings, UpdateItem& item);

// [Voxamo] LanUpdateVersion of the ini file: 0 and the record filled (major 1, minor 0, the
// date split), or -1 when the key is missing or 0 (the record unchanged).
int ReadIniDateVersion(const std::string& iniPath, DateVersion* out);

// The fields of a LAN entry: ',', '，' (U+FF0C), '/' and '\' all separate; empty fields kept.
std::vector<std::string> SplitLanEntry(std::string_view entry);

// After the dialog fetched the version list again: the offered dates of the flagged web items
// are taken from the fresh list (keys it offers nothing for keep their date), so a file is
// checked against the list published together with it.
void RefreshOfferedDates(const LauncherSettings& settings, std::vector<UpdateItem*> items);

}  // namespace vx::launcher

// Where the remote archive's downloads go: DownloadPath/<local date>/<archive name> and, beside
// the archive, the folder it is unpacked into. The archive's name comes from the profile's
// template and the server's values; it is taken only when it is one plain name, so nothing of a
// download ever lands outside its date folder.
//
// Plain file work without Qt; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

// Names a download writes beside its archive in the date folder: the unpacked folder (the archive's
// name and this suffix), and hidden names made of '.', the folder's name and one of the other
// suffixes (the extraction's staging and previous folders, the source file), or of '.', the
// archive's name and the transfer's suffixes (its temporary file).
inline constexpr char kUnzipFolderSuffix[] = "_files";
inline constexpr char kUnzipStagingSuffix[] = ".unzipping";
inline constexpr char kUnzipPreviousSuffix[] = ".previous";
inline constexpr char kUnzipSourceSuffix[] = ".archive";
inline constexpr char kTransferSuffix[] = ".download";
inline constexpr char kTransferPartSuffix[] = ".part";  // platform::HttpSession's
// The longest archive name: every name above stays within the 255 bytes a file name may have.
std::size_t MaxArchiveNameBytes();

// Empty when `name` may name a saved archive inside its date folder: one name of at most
// MaxArchiveNameBytes of UTF-8, without '/', '\', control characters or a leading '.' (which
// also rules out "." and ".." and keeps the hidden names above apart), and not ending with
// kUnzipFolderSuffix in any case (so no archive takes an unpacked folder's name, on a disk that
// ignores case too). Otherwise why not (Chinese, for the user).
std::string ArchiveNameRefusal(std::string_view name);

// The unpacked folder's name for an archive name: the whole name with kUnzipFolderSuffix
// ("S1.zip" -> "S1.zip_files"). Two archive names never give one folder, and no folder takes an
// archive's name.
std::string UnzipFolderName(std::string_view archiveName);

// What an unpacked folder was unpacked from, besides the archive's name: its size and identity on
// its disk (device, inode, modification time), so that an archive replaced by another of the same
// name and size is told apart.
struct ArchiveIdentity {
  std::int64_t size = 0;
  std::uint64_t device = 0, inode = 0;
  std::int64_t modifiedSeconds = 0, modifiedNanoseconds = 0;
  bool operator==(const ArchiveIdentity&) const = default;
};
// The identity of the regular file at `path` (a final link is not followed); nothing when it
// cannot be told.
std::optional<ArchiveIdentity> IdentityOfArchive(const std::string& path);

// The hidden file beside an unpacked folder that names the archive it was unpacked from
// ("<day>/.<folder>.archive"), and the record (patient and study) it was asked for with. A folder
// is an archive's own only while this file names that very archive: its name and identity; and
// it serves a record only when the file names that record too.
std::string UnzipSourcePath(const std::string& dayFolder, std::string_view archiveName);
// Writes the source file of the archive's folder; false when it could not be written. `record`
// is the text RemoteRecordText gives (any bytes; kept as they are).
bool WriteUnzipSource(const std::string& dayFolder, std::string_view archiveName,
                      const ArchiveIdentity& archive, std::string_view record = {});
// True when the source file of the archive's folder names this archive with this identity, and
// this record.
bool IsUnzipSource(const std::string& dayFolder, std::string_view archiveName,
                   const ArchiveIdentity& archive, std::string_view record = {});
// The record the source file of the archive's folder names; nothing when there is no such file
// or it cannot be read.
std::optional<std::string> UnzipSourceRecord(const std::string& dayFolder,
                                             std::string_view archiveName);

// Two records of the server may give one archive name (anonymised studies sharing a study UID,
// a template of few values): each is saved under a name of its own in the date folder, the
// template's name for the first, then the name with "(n)" before its last extension. Slot 0 is
// the name itself; a slot name may be refused (ArchiveNameRefusal) where the name is not.
inline constexpr int kArchiveNameSlots = 32;
std::string ArchiveSlotName(std::string_view archiveName, int slot);

// Download folders are named by local dates, and days are counted on the calendar, one way
// everywhere: the day before 2026.03.09 is 2026.03.08, however long that day was (a change of
// summer time makes it 23 or 25 hours).

// The local date `daysAgo` calendar days before the local date of `now`, as "%d.%02d.%02d"
// (2024.03.05).
std::string DownloadDateText(int daysAgo, std::time_t now = std::time(nullptr));

// How many calendar days the date `name` (exactly as DownloadDateText writes one) lies before the
// local date of `now`: 0 today, negative for a later date; nothing for any other name.
std::optional<std::int64_t> DownloadDateAge(std::string_view name,
                                            std::time_t now = std::time(nullptr));

// Whether a folder of that name in DownloadPath is one of the date folders kept: today's or one of
// the keepDays - 1 days before (none when keepDays is 0 or less).
bool IsKeptDownloadDay(std::string_view name, int keepDays, std::time_t now = std::time(nullptr));

// The names of the kept date folders (IsKeptDownloadDay) that DownloadPath holds, newest first.
// Read from the folder, so however many days are kept, the work follows the folders there.
std::vector<std::string> KeptDownloadDays(const std::string& downloadPath, int keepDays,
                                          std::time_t now = std::time(nullptr));

// DownloadPath + date + "/" (DownloadPath given with or without its trailing "/").
std::string DownloadDayFolder(const std::string& downloadPath, const std::string& date);

// An earlier download of the same archive: the date folder's archive and its unpacked folder.
struct CachedDownload {
  std::string archive;
  std::string folder;  // with a trailing "/"
};

// Looks through the kept date folders (KeptDownloadDays), newest first, for
// an archive of that name or one of its slot names (ArchiveSlotName) whose length equals
// expectedSize (64-bit; a size of 0 or less matches nothing) with its unpacked folder beside it,
// unpacked from that very archive for that very record (IsUnzipSource). Nothing when keepDays is
// 0 or less or the name is refused.
std::optional<CachedDownload> FindCachedDownload(const std::string& downloadPath,
                                                 const std::string& archiveName,
                                                 std::int64_t expectedSize, int keepDays,
                                                 std::string_view record = {});

}  // namespace vx

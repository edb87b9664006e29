// ZipExtractor: unpacks a zip archive downloaded from the remote archive into a folder, item by
// item, telling its progress to a callback after each item.
//
// The archive comes from a server, so every item is checked before a byte of it is written:
//  - its name must stay inside the folder: absolute names, drive prefixes, ".." components and
//    control characters are refused (a '\' counts as a separator, as archives made on Windows
//    use it); links, devices, pipes and encrypted items are refused;
//  - no two files may have the same name as written (after decoding and the separators made
//    '/'), nor a file the name of a folder: one item would overwrite or block another; an item
//    that names the folder itself ("./", as some archivers write it) names nothing to write and
//    is skipped;
//  - the unpacked sizes the archive declares must add up to no more than the limit, and leave
//    the safety margin of free space on the folder's file system; an item that unpacks to more
//    (or fewer) bytes than it declares, or whose CRC differs, is refused while it is being
//    written, so the declared sizes bound what is written;
//  - no item may declare far more than its packed bytes could hold as a real DICOM file, nor all
//    items together far more than the archive could (a ratio beyond a small allowance): such an
//    archive is a bomb, refused before anything is written;
//  - the free space is measured again while unpacking; the extraction stops before it falls
//    below the margin (something else may fill the disk meanwhile);
//  - folders are entered without following links, and every file is created exclusively: a name
//    the disk already holds (another item's under another spelling, on a disk that ignores case,
//    or a link planted in the folder) is refused by the item's name, never replaced nor written
//    through;
//  - every folder made (the folder itself and the archive's) is as usable by the group as the
//    folder it is made in (platform/shared_folder.h), so that another user of a download folder
//    shared by a group may replace what this one unpacked.
// A refused or damaged archive removes everything this extraction wrote, so a failed extraction
// leaves no partial files, inside the folder or outside it. The archive is read with minizip; the
// items are inflated here with zlib, which is what lets the sizes and the CRC be checked.
//
// Thread: any; one extractor per extraction (it keeps the last outcome). The archive file is
// opened with platform::OpenRegularFile (no pipes, no devices, no final link).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vx {

// Outcomes of an extraction.
enum class ZipResult {
  kOk = 0,
  kBadArguments,  // empty archive path or folder
  kNoArchive,     // the archive is missing or not a regular file
  kNoFolder,      // the folder could not be created or opened
  kNotAnArchive,  // not a zip archive, or its central directory is damaged
  kUnsafeName,    // an item would land outside the folder (or through a link)
  kRepeatedName,  // two files of the same name (once decoded): one would overwrite the other
  kNameClash,     // a file and a folder of the same name
  kUnsupported,   // a link or special file, an encrypted item, an unknown compression
  kTooLarge,      // more unpacked bytes or items than the limits allow
  kTooDense,      // items declare far more unpacked bytes than their packed bytes could hold
  kNoSpace,       // unpacking would leave less free space than the margin
  kSizeMismatch,  // an item unpacks to another size than it declares
  kCrcError,      // an item's CRC differs
  kDamaged,       // an item's data cannot be read or inflated
  kWriteFailed,   // writing into the folder failed
  kCancelled,     // the progress callback asked to stop
};

struct ZipOutcome {
  ZipResult result = ZipResult::kOk;
  std::string item;        // the item concerned, as the archive names it (may be empty)
  std::string detail;      // system error text where there is one
  std::int64_t items = 0;  // items extracted (0 after a failure, their files being removed)

  bool Ok() const { return result == ZipResult::kOk; }
};

// The outcome in a line for the user ("解压失败" texts, Chinese).
std::string ZipOutcomeText(const ZipOutcome& outcome);

// A size as people read it: bytes, or KiB up to EiB.
std::string ByteSizeText(std::uint64_t bytes);
// The free-space rule of the downloads, the extraction's own: writing `bytes` on a disk with
// `free` bytes free must leave `margin` free. Empty when it does; otherwise the figures for the
// user ("需要…（含保留的…），可用…").
std::string SpaceShortfall(std::uint64_t bytes, std::uint64_t free, std::uint64_t margin);

// The defaults are the limits of the workbench's downloads.
struct ZipLimits {
  std::uint64_t maxTotalBytes = std::uint64_t{16} << 30;  // all items unpacked together
  std::uint64_t maxItems = 100000;
  // DICOM files deflate a few to one, blank images some hundreds to one. An item may unpack to
  // maxRatio times its packed bytes plus itemAllowance, all items together to maxRatio times the
  // archive's bytes plus totalAllowance.
  std::uint64_t maxRatio = 200;
  std::uint64_t itemAllowance = std::uint64_t{1} << 20;
  std::uint64_t totalAllowance = std::uint64_t{32} << 20;
  // Free space the extraction always leaves on the folder's file system.
  std::uint64_t minFreeBytes = std::uint64_t{256} << 20;
};

// The free bytes of the file system of the open folder, or nothing when they cannot be told.
using FreeSpaceProbe = std::function<std::optional<std::uint64_t>(int folderFd)>;

// Progress: items done and the item count, (0, n) before the first item and (n, n) at the end.
// Return false to stop (the extraction then fails with kCancelled).
using ZipProgress = std::function<bool(std::int64_t done, std::int64_t count)>;

class ZipExtractor {
 public:
  void SetLimits(const ZipLimits& limits) { limits_ = limits; }
  // Tests: another measure of the free space than the file system's (statvfs).
  void SetFreeSpaceProbe(FreeSpaceProbe probe) { probe_ = std::move(probe); }
  // Unpacks the archive file into the folder, which is created with its parents when missing.
  ZipOutcome Extract(const std::string& archivePath, const std::string& folder,
                     const ZipProgress& progress = {});
  // The same for an archive held in memory (the fuzz target).
  ZipOutcome ExtractBytes(std::string_view archive, const std::string& folder,
                          const ZipProgress& progress = {});
  const ZipOutcome& Last() const { return last_; }

 public:
  // Where the archive's bytes come from (zip_extractor.cpp).
  struct Source;

 private:
  ZipOutcome Run(Source& source, const std::string& folder, const ZipProgress& progress);

  ZipLimits limits_;
  FreeSpaceProbe probe_;
  ZipOutcome last_;
};

// An item name as it will be written below the folder ("sub/b.dcm"): separators made '/',
// empty and "." components dropped. Empty when the name is refused (absolute, a drive prefix,
// "..", control characters, a component longer than 255 bytes, a path longer than 4095 bytes).
// A name that ends with a separator names a folder and keeps its trailing '/'. A name of "."
// and empty components alone ("./", ".") names the folder itself: ".".
std::string SafeItemPath(std::string_view storedName);

}  // namespace vx

// INI profile files, with the semantics the programs' settings code was written against:
// case-insensitive sections and keys, first match wins, names and values trimmed and one pair of
// surrounding quotes removed on read, the default for anything missing, values cut at the caller's
// buffer size. Every Profile call reads the file afresh, so changes by other programs are seen at
// once; ProfileSnapshot reads it once for a reader that looks up many keys in one pass.
//
// Only a regular file of at most kMaxProfileFileSize bytes is read. Anything else at the path (a
// folder, a pipe, a device, a link to one) or a larger file reads as if it were missing, and a
// write to it is refused (returns false, nothing replaced), because its contents could not be
// kept. Opening never blocks. The const functions of both classes may be called from several
// threads at once. A write reads, edits and replaces the file through platform::ReplacingFile
// while its turn on the file lasts (an flock of the file itself, or of its folder while there is
// no file yet), so writers in other processes (and threads) wait for each other and none loses
// another's keys; a writer that dies lets go with its process, and no lock file is made. The file
// keeps its owner, group, mode and links (written in place where a new file could not keep them);
// a write-protected file is not written. A folder that cannot be written still reads; a write
// into it changes a file already there in place and cannot make a new one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/files.h"

namespace platform {

// Settings files are a few kilobytes; a file beyond this is damage or the wrong file, and reading
// it whole would cost its size in memory on every call.
inline constexpr std::int64_t kMaxProfileFileSize = std::int64_t{64} << 20;

class Profile {
 public:
  // Buffer size (terminator included) used when a caller gives none.
  static constexpr std::size_t kDefaultBufferSize = 4096;

  // `link` says what a write does with a symbolic link at the path: a settings file is written
  // through it (kWriteThrough, the link is how one settings file is shared); a file a program
  // writes for itself (a volume description, a job) is never written through one: the link is
  // replaced by the file, its target neither read nor written (kReplaceLink).
  explicit Profile(std::string path, LinkAtName link = LinkAtName::kWriteThrough);

  const std::string& Path() const { return path_; }

  // The value, or def when the file, section or key is missing. The result holds at most
  // bufferSize - 1 bytes, cut at a character boundary.
  std::string GetString(std::string_view section, std::string_view key, std::string_view def,
                        std::size_t bufferSize = kDefaultBufferSize) const;

  // The leading integer of the value (decimal, or hex with 0x), 0 when the value is not a number,
  // def when the key is missing.
  int GetInt(std::string_view section, std::string_view key, int def) const;

  bool HasKey(std::string_view section, std::string_view key) const;

  // Section names in file order (first spelling of duplicates), and a section's keys.
  std::vector<std::string> Sections() const;
  std::vector<std::string> Keys(std::string_view section) const;

  // Writes key=value, creating the file, section and key as needed and keeping every other line.
  // A null value deletes the key; a null key deletes the whole section. Returns false when the
  // file cannot be written, errno then saying why: EBUSY when another writer kept its turn on the
  // file too long, or the lock's errno when it was refused (ReplacingFile).
  bool WriteString(std::string_view section, std::optional<std::string_view> key,
                   std::optional<std::string_view> value);
  bool WriteInt(std::string_view section, std::string_view key, int value);

  // Many writes with WriteString's rules, read and replaced once: for settings saved key by key.
  // When any of them is refused, none is made and the result is false.
  struct Write {
    std::string section;
    std::optional<std::string> key;
    std::optional<std::string> value;
    // Only where the file lacks the key: a value someone else wrote stays.
    bool onlyWhereMissing = false;
  };
  bool WriteMany(const std::vector<Write>& writes);

  // The section's keys and values replaced by these, in the order given, in time linear in the
  // file and the keys (WriteMany looks for each key in turn): the first section of the name
  // keeps its header line and holds exactly these lines, every later one goes; a missing
  // section is appended. For a file written whole, such as a job of many thousand keys. When a
  // name or value cannot be stored in a line, nothing is written and the result is false.
  bool WriteSection(std::string_view section,
                    const std::vector<std::pair<std::string, std::string>>& keys);

 private:
  std::string path_;
  LinkAtName link_;
};

class ProfileIndex;

// A key of a section, for a snapshot of named keys.
struct ProfileKey {
  std::string section;
  std::string key;
};

// Keys named for a snapshot of named keys, prepared once for a reader that reads the same keys
// from many files. Immutable; copies share the preparation.
class ProfileKeys {
 public:
  explicit ProfileKeys(const std::vector<ProfileKey>& keys);

  // Names folded by ASCII case, blanks trimmed; numbered in the order given.
  struct Prepared {
    struct Section {
      std::vector<std::string> keys;
      std::unordered_map<std::string, std::size_t> keyByName;
    };
    std::vector<Section> sections;
    std::unordered_map<std::string, std::size_t> sectionByName;
  };

 private:
  friend class ProfileSnapshot;
  std::shared_ptr<const Prepared> prepared_;
};

// A profile file read and indexed once, answering with exactly Profile's rules for the file as it
// was then; later changes are not seen. For readers of many keys (a volume description with a
// thousand corner texts), where Profile would read the whole file again for each key. Read-only;
// copies share the index.
class ProfileSnapshot {
 public:
  // Reads path now. A missing or refused file gives a snapshot in which every key is missing.
  explicit ProfileSnapshot(const std::string& path);
  // A snapshot of a profile file's bytes (any of the encodings Profile reads).
  static ProfileSnapshot FromBytes(std::string_view bytes);
  // A snapshot that holds only the keys named, read no further into the file than they need:
  // the reading stops once each of them is found or the first section of its name has ended, so
  // a few keys at the head of a file with a long tail cost the head only. The keys named answer
  // as in a snapshot of the whole file; every other key reads as missing, and Sections and Keys
  // list only the sections and keys named that were found.
  static ProfileSnapshot ReadKeys(const std::string& path, const ProfileKeys& keys);
  static ProfileSnapshot KeysFromBytes(std::string_view bytes, const ProfileKeys& keys);

  // True when the file was there and was read.
  bool WasRead() const { return read_; }

  // As Profile's functions of the same names.
  std::string GetString(std::string_view section, std::string_view key, std::string_view def,
                        std::size_t bufferSize = Profile::kDefaultBufferSize) const;
  int GetInt(std::string_view section, std::string_view key, int def) const;
  bool HasKey(std::string_view section, std::string_view key) const;
  std::vector<std::string> Sections() const;
  std::vector<std::string> Keys(std::string_view section) const;

 private:
  ProfileSnapshot(std::shared_ptr<const ProfileIndex> index, bool read);
  const std::string* Find(std::string_view section, std::string_view key) const;

  std::shared_ptr<const ProfileIndex> index_;
  bool read_ = false;
};

// Free functions in the shape of the classic API, for code that reads one key at a time.
std::string GetPrivateProfileString(std::string_view section, std::string_view key,
                                    std::string_view def, const std::string& path,
                                    std::size_t bufferSize = Profile::kDefaultBufferSize);
int GetPrivateProfileInt(std::string_view section, std::string_view key, int def,
                         const std::string& path);
bool WritePrivateProfileString(std::string_view section, std::optional<std::string_view> key,
                               std::optional<std::string_view> value, const std::string& path);

// A write replaces the file through ReplacingFile's temporary file beside it, whose name carries
// the writing process (ReplacingTempOwner; names of an older writer are still known). For such a
// name, the writer's process id; nullopt for any other name. A write cut off (its process killed)
// leaves that file behind; once its writer is gone, nobody will use it again.
std::optional<long> ProfileWriteTempOwner(std::string_view fileName);
// True when `fileName` is such a temporary file and its writer is known to be gone, judged only
// on the writer's machine (ReplacingTempWriterGone; an older writer's name by its process, on
// this machine, by the same rule: JudgeProcess).
bool ProfileWriteTempWriterGone(std::string_view fileName);

// Decodes a profile file's bytes to UTF-8 text: UTF-8 with or without BOM, UTF-16LE with BOM,
// otherwise GB18030. Exposed for the fuzz target.
std::string DecodeProfileBytes(std::string_view bytes);

// The file-free core of Profile, working on decoded text (UTF-8, no BOM). Exposed for the fuzz
// target; other code uses Profile.
namespace profile_detail {

// The value of key in the first section named section (blanks and one pair of quotes removed).
std::optional<std::string> Lookup(std::string_view text, std::string_view section,
                                  std::string_view key);
std::vector<std::string> SectionNames(std::string_view text);
std::vector<std::string> KeyNames(std::string_view text, std::string_view section);

// Applies a write to text with Profile::WriteString's rules. Returns false, leaving text as it
// was, when the names or value cannot be stored in a profile line (a line break anywhere, or a
// key containing '=' or starting with ';' or '[').
bool ApplyWrite(std::string& text, std::string_view section, std::optional<std::string_view> key,
                std::optional<std::string_view> value);

// Profile::WriteSection on text, with its rules. Returns false, leaving text as it was, when a
// name or value cannot be stored in a profile line.
bool ReplaceSection(std::string& text, std::string_view section,
                    const std::vector<std::pair<std::string, std::string>>& keys);

}  // namespace profile_detail
}  // namespace platform

#include "workbench/remote/zip_extractor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <unzip.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/shared_folder.h"
#include "platform/text.h"
#include "shared/system_error_text.h"

namespace vx {

namespace {

using platform::UniqueFd;

constexpr std::size_t kMaxPathBytes = 4095;
constexpr std::size_t kMaxNameBytes = 255;
constexpr std::size_t kChunk = 64 * 1024;
// The free space is measured again after every this many bytes written.
constexpr std::uint64_t kSpaceStep = std::uint64_t{8} << 20;
constexpr uLong kMaxStoredName = 65535;
// General-purpose flag bits of an item.
constexpr uLong kFlagEncrypted = 0x0001;
constexpr uLong kFlagUtf8 = 0x0800;
// The host system of "version made by" whose attributes carry a file mode.
constexpr uLong kHostUnix = 3;

std::string ErrnoText(int error) { return SystemErrorText(error); }

ZipOutcome Fail(ZipResult result, std::string item = {}, std::string detail = {}) {
  ZipOutcome o;
  o.result = result;
  o.item = std::move(item);
  o.detail = std::move(detail);
  return o;
}

// ratio x packed + allowance, saturating at the largest value.
std::uint64_t Allowed(std::uint64_t ratio, std::uint64_t packed, std::uint64_t allowance) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  if (ratio != 0 && packed > kMax / ratio) return kMax;
  const std::uint64_t product = ratio * packed;
  return product > kMax - allowance ? kMax : product + allowance;
}

std::optional<std::uint64_t> FileSystemFree(int folder) {
  struct statvfs space {};
  if (::fstatvfs(folder, &space) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(space.f_bavail) * space.f_frsize;
}

// ---- minizip's file functions over a byte source ----------------------------------------------

struct Stream {
  std::uint64_t position = 0;
};

}  // namespace

// Where the archive's bytes come from: a file opened once, or memory.
struct ZipExtractor::Source {
  virtual ~Source() = default;
  virtual std::uint64_t Size() const = 0;
  // Bytes at `offset`; fewer at the end; -1 on a read error.
  virtual std::int64_t ReadAt(std::uint64_t offset, void* buffer, std::size_t count) = 0;
};

namespace {

struct FileSource : ZipExtractor::Source {
  UniqueFd fd;
  std::uint64_t size = 0;
  std::uint64_t Size() const override { return size; }
  std::int64_t ReadAt(std::uint64_t offset, void* buffer, std::size_t count) override {
    std::size_t done = 0;
    while (done < count) {
      const ssize_t n = ::pread(fd.Get(), static_cast<char*>(buffer) + done, count - done,
                                static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return -1;
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
    }
    return static_cast<std::int64_t>(done);
  }
};

struct MemorySource : ZipExtractor::Source {
  std::string_view bytes;
  std::uint64_t Size() const override { return bytes.size(); }
  std::int64_t ReadAt(std::uint64_t offset, void* buffer, std::size_t count) override {
    if (offset >= bytes.size()) return 0;
    const std::size_t n = std::min<std::uint64_t>(count, bytes.size() - offset);
    std::memcpy(buffer, bytes.data() + offset, n);
    return static_cast<std::int64_t>(n);
  }
};

voidpf ZCALLBACK OpenStream(voidpf, const void*, int mode) {
  if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
  return new Stream;
}

uLong ZCALLBACK ReadStream(voidpf opaque, voidpf stream, void* buffer, uLong size) {
  auto* source = static_cast<ZipExtractor::Source*>(opaque);
  auto* s = static_cast<Stream*>(stream);
  const std::int64_t n = source->ReadAt(s->position, buffer, size);
  if (n <= 0) return 0;
  s->position += static_cast<std::uint64_t>(n);
  return static_cast<uLong>(n);
}

uLong ZCALLBACK WriteStream(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK TellStream(voidpf, voidpf stream) {
  return static_cast<Stream*>(stream)->position;
}

long ZCALLBACK SeekStream(voidpf opaque, voidpf stream, ZPOS64_T offset, int origin) {
  auto* source = static_cast<ZipExtractor::Source*>(opaque);
  auto* s = static_cast<Stream*>(stream);
  std::uint64_t base = 0;
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: base = 0; break;
    case ZLIB_FILEFUNC_SEEK_CUR: base = s->position; break;
    case ZLIB_FILEFUNC_SEEK_END: base = source->Size(); break;
    default: return -1;
  }
  if (offset > source->Size() || base > source->Size() - offset) return -1;
  s->position = base + offset;
  return 0;
}

int ZCALLBACK CloseStream(voidpf, voidpf stream) {
  delete static_cast<Stream*>(stream);
  return 0;
}

int ZCALLBACK StreamError(voidpf, voidpf) { return 0; }

struct UnzipCloser {
  void operator()(void* file) const { unzClose(file); }
};
using UnzipHandle = std::unique_ptr<void, UnzipCloser>;

// ---- items ------------------------------------------------------------------------------------

struct Item {
  std::string stored;  // the name as the archive has it (UTF-8)
  std::string path;    // SafeItemPath
  bool folder = false;
  bool itself = false;     // names the folder itself ("./")
  std::uint64_t size = 0;  // declared unpacked size
  std::uint64_t packed = 0;
  uLong crc = 0;
  int method = 0;
};

// Why the item's kind is refused; empty for a plain file or folder.
std::string RefusedKind(const unz_file_info64& info) {
  if (info.flag & kFlagEncrypted) return "加密的文件";
  if ((info.version >> 8) == kHostUnix) {
    const auto mode = static_cast<mode_t>((info.external_fa >> 16) & 0xFFFF);
    const mode_t type = mode & S_IFMT;
    if (type == S_IFLNK) return "符号链接";
    if (type != 0 && type != S_IFREG && type != S_IFDIR) return "特殊文件";
  }
  if (info.compression_method != 0 && info.compression_method != Z_DEFLATED)
    return "压缩方法" + std::to_string(info.compression_method);
  return {};
}

// What this extraction created below the folder, removed again when it fails.
class Created {
 public:
  explicit Created(int folder) : folder_(folder) {}
  void Add(std::string path, bool isFolder) { entries_.emplace_back(std::move(path), isFolder); }
  void RemoveAll() {
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
      ::unlinkat(folder_, it->first.c_str(), it->second ? AT_REMOVEDIR : 0);
    entries_.clear();
  }

 private:
  int folder_;
  std::vector<std::pair<std::string, bool>> entries_;
};

// Why an item could not be created or entered: what stands at `name` in `folder` decides. A link
// would lead out of the folder; a file or folder there is another item's, met under another
// spelling (a disk that ignores case), or a file where a folder is needed.
ZipResult InTheWay(int folder, const std::string& name, int error, bool wantFolder) {
  if (error == ELOOP) return ZipResult::kUnsafeName;
  if (error != EEXIST && error != ENOTDIR && error != EISDIR) return ZipResult::kWriteFailed;
  struct stat st {};
  if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return ZipResult::kWriteFailed;
  if (S_ISLNK(st.st_mode)) return ZipResult::kUnsafeName;
  if (S_ISDIR(st.st_mode) == wantFolder) return ZipResult::kRepeatedName;
  return ZipResult::kNameClash;
}

// The system's reason of a failed write; a clash is said by its cause alone.
std::string Detail(ZipResult why, int error) {
  return why == ZipResult::kWriteFailed ? ErrnoText(error) : std::string();
}

// Enters (creating when missing) every folder of `path` up to, not including, its last name
// when `last` is false, or all of it when true. Never follows a link. The descriptor of the
// folder reached, or an unopened one with `error` and `why` set.
UniqueFd EnterFolders(int root, const std::string& path, bool all, Created& created, int& error,
                      ZipResult& why) {
  UniqueFd current(::fcntl(root, F_DUPFD_CLOEXEC, 0));
  std::size_t start = 0;
  while (current) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string::npos) {
      if (!all || start >= path.size()) break;
      slash = path.size();
    }
    const std::string name = path.substr(start, slash - start);
    const std::string sofar = path.substr(0, slash);
    // The archive's folders are as usable by the folder's group as the folder itself.
    if (const int made = platform::MakeSharedFolderAt(current.Get(), name); made == 0)
      created.Add(sofar, true);
    else if (made != EEXIST) {
      error = made;
      why = ZipResult::kWriteFailed;
      return UniqueFd();
    }
    UniqueFd next(
        ::openat(current.Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) {
      error = errno;
      why = InTheWay(current.Get(), name, error, true);
      return UniqueFd();
    }
    current = std::move(next);
    start = slash + 1;
    if (start >= path.size()) break;
  }
  return current;
}

// A new file for the item's last name in `folder`, created exclusively: whatever already has that
// name (another item's file, under another spelling on a disk that ignores case, or a link) is
// never replaced nor written through.
UniqueFd CreateItemFile(int folder, const std::string& name, int& error) {
  UniqueFd fd(
      ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!fd) error = errno;
  return fd;
}

bool WriteAll(int fd, const unsigned char* bytes, std::size_t count, int& error) {
  while (count > 0) {
    const ssize_t n = ::write(fd, bytes, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : ENOSPC;
      return false;
    }
    bytes += n;
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

// Inflates (or copies) the current item into `out`, checking its size against the declared one
// while writing, and its CRC at the end.
ZipOutcome WriteItem(unzFile zip, const Item& item, int out, std::uint64_t& total,
                     std::uint64_t maxTotal, const std::function<std::string()>& spaceShort) {
  int method = 0, level = 0;
  if (unzOpenCurrentFile2(zip, &method, &level, 1) != UNZ_OK)
    return Fail(ZipResult::kDamaged, item.stored);
  std::vector<unsigned char> in(kChunk), inflated(4 * kChunk);
  z_stream z{};
  const bool deflated = method == Z_DEFLATED;
  if (deflated && inflateInit2(&z, -MAX_WBITS) != Z_OK) {
    unzCloseCurrentFile(zip);
    return Fail(ZipResult::kDamaged, item.stored, "无法开始解压");
  }
  std::uint64_t written = 0;
  uLong crc = crc32(0L, Z_NULL, 0);
  ZipOutcome result;
  bool ended = !deflated;  // a stored item ends with its packed bytes
  auto emit = [&](const unsigned char* bytes, std::size_t n) -> bool {
    if (n == 0) return true;
    if (n > item.size - written) {
      result = Fail(ZipResult::kSizeMismatch, item.stored, "比声明的大小多");
      return false;
    }
    const std::uint64_t before = total;
    written += n;
    total += n;
    if (total > maxTotal) {
      result = Fail(ZipResult::kTooLarge, item.stored);
      return false;
    }
    if (before / kSpaceStep != total / kSpaceStep) {
      if (std::string figures = spaceShort(); !figures.empty()) {
        result = Fail(ZipResult::kNoSpace, item.stored, std::move(figures));
        return false;
      }
    }
    crc = crc32(crc, bytes, static_cast<uInt>(n));
    int error = 0;
    if (!WriteAll(out, bytes, n, error)) {
      result = Fail(ZipResult::kWriteFailed, item.stored, ErrnoText(error));
      return false;
    }
    return true;
  };
  for (;;) {
    const int got = unzReadCurrentFile(zip, in.data(), static_cast<unsigned>(in.size()));
    if (got < 0) {
      result = Fail(ZipResult::kDamaged, item.stored, "读取出错");
      break;
    }
    if (got == 0) {
      if (!ended) result = Fail(ZipResult::kDamaged, item.stored, "数据提前结束");
      break;
    }
    if (!deflated) {
      if (!emit(in.data(), static_cast<std::size_t>(got))) break;
      continue;
    }
    if (ended) continue;  // bytes after the end of the stream are not unpacked
    z.next_in = in.data();
    z.avail_in = static_cast<uInt>(got);
    bool failed = false;
    do {
      z.next_out = inflated.data();
      z.avail_out = static_cast<uInt>(inflated.size());
      const int rc = inflate(&z, Z_NO_FLUSH);
      if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
        result = Fail(ZipResult::kDamaged, item.stored, "压缩数据有误");
        failed = true;
        break;
      }
      if (!emit(inflated.data(), inflated.size() - z.avail_out)) {
        failed = true;
        break;
      }
      if (rc == Z_STREAM_END) ended = true;
    } while (!ended && z.avail_out == 0);
    if (failed) break;
  }
  if (deflated) inflateEnd(&z);
  unzCloseCurrentFile(zip);
  if (!result.Ok()) return result;
  if (written != item.size) return Fail(ZipResult::kSizeMismatch, item.stored, "比声明的大小少");
  if (crc != item.crc) return Fail(ZipResult::kCrcError, item.stored);
  return {};
}

// Two items that would meet in the folder: the same name twice (a file would replace the other,
// a folder and a file block each other), or a file's name as a folder above another item.
// Sorted with '/' before every other character, the paths below a name follow that name at once,
// so neighbours tell it all, in n log n time and no more memory than an index per item.
ZipOutcome FindNameClash(const std::vector<Item>& items) {
  auto weight = [](char c) { return c == '/' ? 0 : static_cast<unsigned char>(c); };
  auto less = [&](std::size_t a, std::size_t b) {
    const std::string& x = items[a].path;
    const std::string& y = items[b].path;
    const auto [i, j] = std::mismatch(x.begin(), x.end(), y.begin(), y.end());
    if (j == y.end()) return false;
    if (i == x.end()) return true;
    return weight(*i) < weight(*j);
  };
  std::vector<std::size_t> order;
  order.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i)
    if (!items[i].itself) order.push_back(i);
  // Stable: of two equal names the later item comes second and is the one named.
  std::stable_sort(order.begin(), order.end(), less);
  for (std::size_t k = 1; k < order.size(); ++k) {
    const Item& a = items[order[k - 1]];
    const Item& b = items[order[k]];
    if (a.path == b.path) {
      if (a.folder && b.folder) continue;  // a folder named twice overwrites nothing
      return Fail(a.folder == b.folder ? ZipResult::kRepeatedName : ZipResult::kNameClash,
                  b.stored);
    }
    if (!a.folder && b.path.size() > a.path.size() && b.path[a.path.size()] == '/' &&
        b.path.compare(0, a.path.size(), a.path) == 0)
      return Fail(ZipResult::kNameClash, a.stored);
  }
  return {};
}

// An archive that is nothing but its end record, with no items and an optional comment.
bool IsEmptyArchive(ZipExtractor::Source& source) {
  unsigned char end[22];
  if (source.ReadAt(0, end, sizeof end) != static_cast<std::int64_t>(sizeof end)) return false;
  static constexpr unsigned char kEndRecord[] = {'P', 'K', 5, 6};
  if (std::memcmp(end, kEndRecord, 4) != 0) return false;
  for (int i = 4; i < 20; ++i)
    if (end[i] != 0) return false;
  const unsigned comment = end[20] | (end[21] << 8);
  return source.Size() == sizeof end + comment;
}

}  // namespace

std::string ByteSizeText(std::uint64_t bytes) {
  if (bytes < 1024) return platform::Format("%llu B", static_cast<unsigned long long>(bytes));
  const char* units[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  double value = static_cast<double>(bytes) / 1024.0;
  int unit = 0;
  while (value >= 1024.0 && unit < 5) {
    value /= 1024.0;
    ++unit;
  }
  return platform::Format("%.4g %s", value, units[unit]);
}

std::string SpaceShortfall(std::uint64_t bytes, std::uint64_t free, std::uint64_t margin) {
  if (free >= margin && free - margin >= bytes) return {};
  const std::uint64_t needed =
      bytes > std::numeric_limits<std::uint64_t>::max() - margin ? bytes : bytes + margin;
  if (margin == 0)
    return platform::Format("需要%s，可用%s", ByteSizeText(needed).c_str(),
                            ByteSizeText(free).c_str());
  return platform::Format("需要%s（含保留的%s），可用%s", ByteSizeText(needed).c_str(),
                          ByteSizeText(margin).c_str(), ByteSizeText(free).c_str());
}

std::string SafeItemPath(std::string_view storedName) {
  std::string name(storedName);
  std::replace(name.begin(), name.end(), '\\', '/');
  if (name.empty() || name.front() == '/') return {};
  // "c:" at the start names a drive on the system the archive was made on.
  if (name.size() >= 2 && name[1] == ':') return {};
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) return {};
  }
  const bool folder = name.back() == '/';
  std::string out;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t slash = name.find('/', start);
    if (slash == std::string::npos) slash = name.size();
    const std::string_view part(name.data() + start, slash - start);
    if (part == "..") return {};
    if (part.size() > kMaxNameBytes) return {};
    if (!part.empty() && part != ".") {
      if (!out.empty()) out += '/';
      out += part;
    }
    start = slash + 1;
  }
  if (out.empty()) return ".";  // only "." and empty components: the folder itself
  if (out.size() > kMaxPathBytes) return {};
  if (folder) out += '/';
  return out;
}

ZipOutcome ZipExtractor::Extract(const std::string& archivePath, const std::string& folder,
                                 const ZipProgress& progress) {
  if (archivePath.empty() || folder.empty()) return last_ = Fail(ZipResult::kBadArguments);
  FileSource source;
  platform::OpenedFile opened = platform::OpenRegularFile(archivePath, true);
  if (!opened.fd) return last_ = Fail(ZipResult::kNoArchive, {}, ErrnoText(opened.error));
  source.fd = std::move(opened.fd);
  source.size = static_cast<std::uint64_t>(std::max<std::int64_t>(opened.size, 0));
  return last_ = Run(source, folder, progress);
}

ZipOutcome ZipExtractor::ExtractBytes(std::string_view archive, const std::string& folder,
                                      const ZipProgress& progress) {
  if (folder.empty()) return last_ = Fail(ZipResult::kBadArguments);
  MemorySource source;
  source.bytes = archive;
  return last_ = Run(source, folder, progress);
}

ZipOutcome ZipExtractor::Run(Source& source, const std::string& folder,
                             const ZipProgress& progress) {
  // A plain mkdir -p (the folder is the caller's), each part as usable by the group as the one
  // it is made in.
  if (const int made = platform::MakeSharedFolders(folder); made != 0)
    return Fail(ZipResult::kNoFolder, {}, ErrnoText(made));
  UniqueFd root(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root) return Fail(ZipResult::kNoFolder, {}, ErrnoText(errno));

  zlib_filefunc64_def functions{};
  functions.zopen64_file = OpenStream;
  functions.zread_file = ReadStream;
  functions.zwrite_file = WriteStream;
  functions.ztell64_file = TellStream;
  functions.zseek64_file = SeekStream;
  functions.zclose_file = CloseStream;
  functions.zerror_file = StreamError;
  functions.opaque = &source;
  UnzipHandle zip(unzOpen2_64("archive", &functions));
  if (!zip) {
    // minizip never finds an end record at the very start of the file: the archive without
    // items is read here.
    if (!IsEmptyArchive(source)) return Fail(ZipResult::kNotAnArchive);
    if (progress && !progress(0, 0)) return Fail(ZipResult::kCancelled);
    if (progress) progress(0, 0);
    return {};
  }
  unz_global_info64 global{};
  if (unzGetGlobalInfo64(zip.get(), &global) != UNZ_OK) return Fail(ZipResult::kNotAnArchive);
  if (global.number_entry > limits_.maxItems) return Fail(ZipResult::kTooLarge);

  // Every item is looked at before anything is written.
  std::vector<Item> items;
  std::uint64_t declared = 0;
  std::vector<char> name(kMaxStoredName + 1);
  for (std::uint64_t i = 0; i < global.number_entry; ++i) {
    const int moved = i == 0 ? unzGoToFirstFile(zip.get()) : unzGoToNextFile(zip.get());
    if (moved != UNZ_OK) return Fail(ZipResult::kNotAnArchive);
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(zip.get(), &info, name.data(), kMaxStoredName, nullptr, 0, nullptr,
                                0) != UNZ_OK)
      return Fail(ZipResult::kNotAnArchive);
    Item item;
    const std::string_view raw(name.data(), std::min<uLong>(info.size_filename, kMaxStoredName));
    item.stored = (info.flag & kFlagUtf8) != 0 || platform::IsValidUtf8(raw)
                      ? std::string(raw)
                      : platform::FromAnsi(raw);
    if (raw.find('\0') != std::string_view::npos) return Fail(ZipResult::kUnsafeName, item.stored);
    item.path = SafeItemPath(item.stored);
    if (item.path.empty()) return Fail(ZipResult::kUnsafeName, item.stored);
    const std::string kind = RefusedKind(info);
    if (!kind.empty()) return Fail(ZipResult::kUnsupported, item.stored, kind);
    item.folder = item.path.back() == '/';
    if (item.folder) item.path.pop_back();
    // "./" or "." (archivers that pack a folder's contents as "." write it) names the folder
    // itself: nothing to write, unless it carries bytes, a file where the folder is.
    item.itself = item.path == ".";
    item.size = info.uncompressed_size;
    item.packed = info.compressed_size;
    item.crc = info.crc;
    item.method = static_cast<int>(info.compression_method);
    if (item.itself && item.size != 0) return Fail(ZipResult::kNameClash, item.stored);
    if (item.folder && item.size != 0) return Fail(ZipResult::kSizeMismatch, item.stored);
    if (item.method == 0 && item.packed != item.size)
      return Fail(ZipResult::kSizeMismatch, item.stored);
    if (item.size > limits_.maxTotalBytes - std::min(declared, limits_.maxTotalBytes))
      return Fail(ZipResult::kTooLarge, item.stored);
    if (item.size > Allowed(limits_.maxRatio, item.packed, limits_.itemAllowance))
      return Fail(ZipResult::kTooDense, item.stored);
    declared += item.size;
    items.push_back(std::move(item));
  }
  if (declared > Allowed(limits_.maxRatio, source.Size(), limits_.totalAllowance))
    return Fail(ZipResult::kTooDense);
  if (ZipOutcome clash = FindNameClash(items); !clash.Ok()) return clash;
  // What is still to be written must leave the margin free, now and while unpacking.
  // The figures when it would not; empty when it would.
  auto shortFor = [&](std::uint64_t toWrite) {
    const std::optional<std::uint64_t> free =
        probe_ ? probe_(root.Get()) : FileSystemFree(root.Get());
    if (!free) return std::string();  // not told: a failing write still stops the extraction
    return SpaceShortfall(toWrite, *free, limits_.minFreeBytes);
  };
  if (std::string figures = shortFor(declared); !figures.empty())
    return Fail(ZipResult::kNoSpace, {}, std::move(figures));

  const auto count = static_cast<std::int64_t>(items.size());
  Created created(root.Get());
  auto failed = [&created](ZipOutcome o) {
    created.RemoveAll();
    return o;
  };
  if (progress && !progress(0, count)) return failed(Fail(ZipResult::kCancelled));
  std::uint64_t total = 0;
  const std::function<std::string()> spaceShort = [&] { return shortFor(declared - total); };
  for (std::int64_t i = 0; i < count; ++i) {
    const Item& item = items[static_cast<std::size_t>(i)];
    if (i > 0 && item.size > 0)
      if (std::string figures = spaceShort(); !figures.empty())
        return failed(Fail(ZipResult::kNoSpace, item.stored, std::move(figures)));
    const int moved = i == 0 ? unzGoToFirstFile(zip.get()) : unzGoToNextFile(zip.get());
    if (moved != UNZ_OK) return failed(Fail(ZipResult::kNotAnArchive, item.stored));
    if (item.itself) {  // names the folder itself: nothing to write
      if (progress && !progress(i, count)) return failed(Fail(ZipResult::kCancelled));
      continue;
    }
    int error = 0;
    ZipResult why = ZipResult::kWriteFailed;
    UniqueFd parent = EnterFolders(root.Get(), item.path, item.folder, created, error, why);
    if (!parent) return failed(Fail(why, item.stored, Detail(why, error)));
    if (!item.folder) {
      const std::size_t slash = item.path.rfind('/');
      const std::string last = slash == std::string::npos ? item.path : item.path.substr(slash + 1);
      UniqueFd file = CreateItemFile(parent.Get(), last, error);
      if (!file) {
        why = InTheWay(parent.Get(), last, error, false);
        return failed(Fail(why, item.stored, Detail(why, error)));
      }
      created.Add(item.path, false);
      ZipOutcome written =
          WriteItem(zip.get(), item, file.Get(), total, limits_.maxTotalBytes, spaceShort);
      if (written.Ok() && ::close(file.Release()) != 0)
        written = Fail(ZipResult::kWriteFailed, item.stored, ErrnoText(errno));
      if (!written.Ok()) return failed(std::move(written));
    }
    if (progress && !progress(i, count)) return failed(Fail(ZipResult::kCancelled));
  }
  if (progress) progress(count, count);
  ZipOutcome done;
  done.items = count;
  return done;
}

std::string ZipOutcomeText(const ZipOutcome& o) {
  std::string text;
  switch (o.result) {
    case ZipResult::kOk: return "解压完成";
    case ZipResult::kBadArguments: text = "没有压缩文件或目标目录"; break;
    case ZipResult::kNoArchive: text = "压缩文件不存在"; break;
    case ZipResult::kNoFolder: text = "无法创建解压目录"; break;
    case ZipResult::kNotAnArchive: text = "文件不是完整的ZIP压缩包"; break;
    case ZipResult::kUnsafeName: text = "压缩包中的文件会写到解压目录之外"; break;
    case ZipResult::kRepeatedName: text = "压缩包中有重名的文件"; break;
    case ZipResult::kNameClash: text = "压缩包中的文件与目录重名"; break;
    case ZipResult::kUnsupported: text = "压缩包中含有不支持的项目"; break;
    case ZipResult::kTooLarge: text = "压缩包解压后过大"; break;
    case ZipResult::kTooDense:
      text = "压缩包解压后的大小远超正常的DICOM文件（疑似压缩炸弹）";
      break;
    case ZipResult::kNoSpace: text = "磁盘剩余空间不足"; break;
    case ZipResult::kSizeMismatch: text = "压缩包中的文件大小与声明不符"; break;
    case ZipResult::kCrcError: text = "压缩包中的文件校验错误(CRC)"; break;
    case ZipResult::kDamaged: text = "压缩包已损坏"; break;
    case ZipResult::kWriteFailed: text = "写入解压文件失败"; break;
    case ZipResult::kCancelled: text = "解压已取消"; break;
  }
  if (!o.item.empty()) text += "：" + o.item;
  if (!o.detail.empty()) text += " (" + o.detail + ")";
  return text;
}

}  // namespace vx

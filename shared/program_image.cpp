#include "shared/program_image.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vx {

namespace {

// ELF64 layout (little-endian): the fields read here and where they sit.
constexpr std::uint64_t kHeaderSize = 64;
constexpr std::uint64_t kProgramHeaderSize = 56;
constexpr std::uint64_t kSectionHeaderSize = 64;
constexpr std::uint32_t kSectionNoBits = 8;  // SHT_NOBITS: takes no room in the file
// More headers than any real program carries: a damaged count is not walked.
constexpr std::uint64_t kMaxHeaders = 1 << 16;

bool ReadAt(int fd, std::uint64_t offset, void* out, std::size_t n) {
  auto* bytes = static_cast<unsigned char*>(out);
  while (n > 0) {
    const ssize_t got = ::pread(fd, bytes, n, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    bytes += got;
    offset += static_cast<std::uint64_t>(got);
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

template <class T>
T Field(const unsigned char* record, std::size_t at) {
  T value;
  std::memcpy(&value, record + at, sizeof(T));  // the hosts we build for are little-endian
  return value;
}

// offset + length within size, without overflow.
bool Inside(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
  return offset <= size && length <= size - offset;
}

// `count` records of `entry` bytes at `offset` lie inside the file; entry must be at least
// `least` bytes so the fields read exist.
bool TableInside(std::uint64_t offset, std::uint64_t count, std::uint64_t entry,
                 std::uint64_t least, std::uint64_t size) {
  if (count == 0) return true;
  if (count > kMaxHeaders || entry < least) return false;
  return Inside(offset, count * entry, size);
}

}  // namespace

bool IsCompleteProgramImage(int fd, std::int64_t fileSize) {
  if (fd < 0 || fileSize < static_cast<std::int64_t>(kHeaderSize)) return false;
  const auto size = static_cast<std::uint64_t>(fileSize);
  unsigned char h[kHeaderSize];
  if (!ReadAt(fd, 0, h, sizeof h)) return false;
  constexpr unsigned char kMagic[4] = {0x7f, 'E', 'L', 'F'};
  // 64-bit, little-endian.
  if (std::memcmp(h, kMagic, 4) != 0 || h[4] != 2 || h[5] != 1) return false;
  const auto phoff = Field<std::uint64_t>(h, 32);
  const auto shoff = Field<std::uint64_t>(h, 40);
  const std::uint64_t phentsize = Field<std::uint16_t>(h, 54);
  const std::uint64_t phnum = Field<std::uint16_t>(h, 56);
  const std::uint64_t shentsize = Field<std::uint16_t>(h, 58);
  std::uint64_t shnum = Field<std::uint16_t>(h, 60);

  // A program has segments to load; and without section headers a cut at the end of the last
  // segment could not be told from a whole file.
  if (phnum == 0 || shoff == 0) return false;
  if (!TableInside(phoff, phnum, phentsize, kProgramHeaderSize, size)) return false;
  for (std::uint64_t i = 0; i < phnum; ++i) {
    unsigned char p[kProgramHeaderSize];
    if (!ReadAt(fd, phoff + i * phentsize, p, sizeof p)) return false;
    if (!Inside(Field<std::uint64_t>(p, 8), Field<std::uint64_t>(p, 32), size)) return false;
  }

  // More sections than the header's field holds: section 0's size field holds the count.
  if (!TableInside(shoff, 1, shentsize, kSectionHeaderSize, size)) return false;
  if (shnum == 0) {
    unsigned char s[kSectionHeaderSize];
    if (!ReadAt(fd, shoff, s, sizeof s)) return false;
    shnum = Field<std::uint64_t>(s, 32);
    if (shnum == 0) return false;
  }
  if (!TableInside(shoff, shnum, shentsize, kSectionHeaderSize, size)) return false;
  for (std::uint64_t i = 1; i < shnum; ++i) {
    unsigned char s[kSectionHeaderSize];
    if (!ReadAt(fd, shoff + i * shentsize, s, sizeof s)) return false;
    if (Field<std::uint32_t>(s, 4) == kSectionNoBits) continue;
    if (!Inside(Field<std::uint64_t>(s, 24), Field<std::uint64_t>(s, 32), size)) return false;
  }
  return true;
}

}  // namespace vx

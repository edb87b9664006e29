#include "platform/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "platform/text.h"

namespace platform {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view s) { return TrimBlanks(s); }

std::string_view Unquote(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    return v.substr(1, v.size() - 2);
  }
  return v;
}

// ---- lines ----

struct RawLine {
  std::string_view content;  // without the line ending
  std::string_view eol;      // "\n", "\r\n", or empty for a last line without one
};

class LineReader {
 public:
  explicit LineReader(std::string_view text) : text_(text) {}
  bool Next(RawLine& line) {
    if (pos_ >= text_.size()) return false;
    const std::size_t nl = text_.find('\n', pos_);
    if (nl == std::string_view::npos) {
      line = {text_.substr(pos_), {}};
      pos_ = text_.size();
      return true;
    }
    std::size_t end = nl;
    if (end > pos_ && text_[end - 1] == '\r') --end;
    line = {text_.substr(pos_, end - pos_), text_.substr(end, nl + 1 - end)};
    pos_ = nl + 1;
    return true;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

enum class Kind { kBlank, kComment, kSection, kKey, kOther };

struct Parsed {
  Kind kind = Kind::kOther;
  std::string_view name;   // section or key name, trimmed
  std::string_view value;  // key value, trimmed, quotes still on
  std::size_t valueStart = 0;  // offset of value in the line
};

Parsed Classify(std::string_view content) {
  Parsed p;
  const std::string_view t = Trim(content);
  if (t.empty() || t.front() == ';') {
    p.kind = t.empty() ? Kind::kBlank : Kind::kComment;
    return p;
  }
  if (t.front() == '[') {
    // The last ']' closes the name, so a name may itself contain ']'.
    const std::size_t close = t.rfind(']');
    if (close != 0 && close != std::string_view::npos) {
      p.kind = Kind::kSection;
      p.name = Trim(t.substr(1, close - 1));
      return p;
    }
  }
  const std::size_t eq = content.find('=');
  if (eq == std::string_view::npos) return p;  // kOther
  p.kind = Kind::kKey;
  p.name = Trim(content.substr(0, eq));
  p.value = Trim(content.substr(eq + 1));
  p.valueStart = eq + 1;
  while (p.valueStart < content.size() && IsBlank(content[p.valueStart])) ++p.valueStart;
  return p;
}

bool ContainsNoCase(const std::vector<std::string>& names, std::string_view name) {
  for (const auto& n : names) {
    if (EqualsNoCase(n, name)) return true;
  }
  return false;
}

// ---- files ----

struct Decoded {
  std::string text;
  bool utf8Bom = false;
};

Decoded Decode(std::string bytes) {
  Decoded d;
  std::string_view view(bytes);
  if (view.starts_with(kUtf16LeBom)) {
    d.text = Utf16LeToUtf8(view.substr(kUtf16LeBom.size()));
    return d;
  }
  if (view.starts_with(kUtf8Bom)) {
    d.utf8Bom = true;
    bytes.erase(0, kUtf8Bom.size());
  }
  // FromAnsi keeps valid UTF-8 as it is; the check first saves a copy for the usual file.
  d.text = IsValidUtf8(bytes) ? std::move(bytes) : FromAnsi(bytes);
  return d;
}

enum class ReadResult { kOk, kMissing, kError };

ReadResult ReadFile(const std::string& path, std::string& out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? ReadResult::kMissing : ReadResult::kError;
  struct stat st {};
  // Read straight into the string; the size is only a first guess, the file may be growing.
  std::size_t capacity = ::fstat(fd, &st) == 0 && st.st_size > 0 ? st.st_size + 1 : 4096;
  out.resize(capacity);
  std::size_t size = 0;
  for (;;) {
    if (size == out.size()) out.resize(out.size() * 2);
    const ssize_t n = ::read(fd, out.data() + size, out.size() - size);
    if (n > 0) {
      size += static_cast<std::size_t>(n);
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      ::close(fd);
      out.clear();
      return ReadResult::kError;
    }
  }
  ::close(fd);
  out.resize(size);
  return ReadResult::kOk;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Replaces the file through a temporary file in the same folder and a rename, so readers (and a
// crash) see either the old or the new file, never half of one.
bool ReplaceFile(const std::string& path, std::string_view bytes) {
  std::string target = path;
  struct stat st {};
  bool exists = ::lstat(path.c_str(), &st) == 0;
  if (exists && S_ISLNK(st.st_mode)) {
    // Write through a link to its file rather than replacing the link.
    if (char* real = ::realpath(path.c_str(), nullptr)) {
      target = real;
      std::free(real);
    }
    exists = ::stat(target.c_str(), &st) == 0;
  }
  const std::size_t slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : target.substr(0, slash + 1);
  static std::atomic<unsigned> counter{0};

  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = dir + (dir == "." ? "/" : "") + ".vxprofile-" + std::to_string(::getpid()) + "-" +
           std::to_string(counter.fetch_add(1)) + ".tmp";
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  if (exists) ::fchmod(fd, st.st_mode & 07777);
  const bool ok = WriteAll(fd, bytes) && ::fsync(fd) == 0;
  if (::close(fd) != 0 || !ok || ::rename(temp.c_str(), target.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

std::optional<std::string> LookupInFile(const std::string& path, std::string_view section,
                                        std::string_view key) {
  std::string bytes;
  if (ReadFile(path, bytes) != ReadResult::kOk) return std::nullopt;
  return profile_detail::Lookup(Decode(std::move(bytes)).text, section, key);
}

// The leading integer as the classic API read it: blanks, a sign, then decimal digits or 0x and
// hex digits; wraps modulo 2^32 like the 32-bit original, so "0xFFFFFFFF" is -1.
int ParseLeadingInt(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && IsBlank(s[i])) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  auto hexDigit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::uint32_t v = 0;
  if (i + 2 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X') &&
      hexDigit(s[i + 2]) >= 0) {
    for (i += 2; i < s.size() && hexDigit(s[i]) >= 0; ++i) {
      v = v * 16u + static_cast<std::uint32_t>(hexDigit(s[i]));
    }
  } else {
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
      v = v * 10u + static_cast<std::uint32_t>(s[i] - '0');
    }
  }
  return static_cast<int>(negative ? 0u - v : v);
}

}  // namespace

// ---- the in-memory core ----

namespace profile_detail {

std::optional<std::string> Lookup(std::string_view text, std::string_view section,
                                  std::string_view key) {
  section = Trim(section);
  key = Trim(key);
  LineReader reader(text);
  RawLine line;
  bool inSection = false;
  while (reader.Next(line)) {
    const Parsed p = Classify(line.content);
    if (p.kind == Kind::kSection) {
      // Only the first section of a name is looked at; a later duplicate is never consulted.
      if (inSection) return std::nullopt;
      inSection = EqualsNoCase(p.name, section);
    } else if (p.kind == Kind::kKey && inSection && EqualsNoCase(p.name, key)) {
      return std::string(Unquote(p.value));
    }
  }
  return std::nullopt;
}

std::vector<std::string> SectionNames(std::string_view text) {
  std::vector<std::string> names;
  LineReader reader(text);
  RawLine line;
  while (reader.Next(line)) {
    const Parsed p = Classify(line.content);
    if (p.kind == Kind::kSection && !ContainsNoCase(names, p.name)) names.emplace_back(p.name);
  }
  return names;
}

std::vector<std::string> KeyNames(std::string_view text, std::string_view section) {
  section = Trim(section);
  std::vector<std::string> names;
  LineReader reader(text);
  RawLine line;
  bool inSection = false;
  while (reader.Next(line)) {
    const Parsed p = Classify(line.content);
    if (p.kind == Kind::kSection) {
      if (inSection) break;
      inSection = EqualsNoCase(p.name, section);
    } else if (p.kind == Kind::kKey && inSection && !ContainsNoCase(names, p.name)) {
      names.emplace_back(p.name);
    }
  }
  return names;
}

bool ApplyWrite(std::string& text, std::string_view section, std::optional<std::string_view> key,
                std::optional<std::string_view> value) {
  auto hasBreak = [](std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; };
  section = Trim(section);
  if (hasBreak(section) || (value && hasBreak(*value))) return false;
  if (key) {
    key = Trim(*key);
    if (hasBreak(*key) || key->find('=') != std::string_view::npos) return false;
    if (!key->empty() && (key->front() == ';' || key->front() == '[')) return false;
  }

  struct Line {
    std::string content;
    std::string eol;
  };
  std::vector<Line> lines;
  std::string eol = "\n";
  {
    LineReader reader(text);
    RawLine raw;
    while (reader.Next(raw)) lines.push_back({std::string(raw.content), std::string(raw.eol)});
    const std::size_t nl = text.find('\n');
    if (nl != std::string::npos && nl > 0 && text[nl - 1] == '\r') eol = "\r\n";
  }
  auto sectionNamed = [&](std::size_t i) {
    const Parsed p = Classify(lines[i].content);
    return p.kind == Kind::kSection && EqualsNoCase(p.name, section);
  };
  auto isSection = [&](std::size_t i) { return Classify(lines[i].content).kind == Kind::kSection; };
  // A new line goes after line i, which may have been the file's unterminated last line.
  auto terminate = [&](std::size_t i) {
    if (lines[i].eol.empty()) lines[i].eol = eol;
  };

  if (!key) {
    // Every section of the name goes, so none of its old keys resurfaces from a duplicate.
    std::vector<Line> kept;
    bool dropping = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (isSection(i)) dropping = sectionNamed(i);
      if (!dropping) kept.push_back(std::move(lines[i]));
    }
    lines = std::move(kept);
  } else {
    std::size_t begin = 0;
    while (begin < lines.size() && !sectionNamed(begin)) ++begin;
    if (begin == lines.size()) {
      if (!value) return true;
      if (!lines.empty()) terminate(lines.size() - 1);
      lines.push_back({"[" + std::string(section) + "]", eol});
      lines.push_back({std::string(*key) + "=" + std::string(*value), eol});
    } else {
      std::size_t end = begin + 1;
      while (end < lines.size() && !isSection(end)) ++end;
      std::size_t lastKey = begin;
      std::vector<std::size_t> matches;
      for (std::size_t i = begin + 1; i < end; ++i) {
        const Parsed p = Classify(lines[i].content);
        if (p.kind != Kind::kKey) continue;
        lastKey = i;
        if (EqualsNoCase(p.name, *key)) matches.push_back(i);
      }
      if (!value) {
        // Every copy goes, so a later duplicate does not take the deleted key's place.
        for (auto it = matches.rbegin(); it != matches.rend(); ++it) {
          lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(*it));
        }
      } else if (!matches.empty()) {
        // Only the value changes; the key's spelling and the blanks around the value stay.
        Line& l = lines[matches.front()];
        const Parsed p = Classify(l.content);
        l.content.replace(p.valueStart, p.value.size(), *value);
      } else {
        terminate(lastKey);
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(lastKey + 1),
                     Line{std::string(*key) + "=" + std::string(*value), eol});
      }
    }
  }

  std::string out;
  out.reserve(text.size() + 64);
  for (const auto& l : lines) {
    out += l.content;
    out += l.eol;
  }
  text = std::move(out);
  return true;
}

}  // namespace profile_detail

// ---- Profile ----

Profile::Profile(std::string path) : path_(std::move(path)) {}

std::string Profile::GetString(std::string_view section, std::string_view key,
                               std::string_view def, std::size_t bufferSize) const {
  const std::optional<std::string> value = LookupInFile(path_, section, key);
  const std::size_t limit = bufferSize == 0 ? 0 : bufferSize - 1;
  return CutUtf8(value ? std::string_view(*value) : def, limit);
}

int Profile::GetInt(std::string_view section, std::string_view key, int def) const {
  const std::optional<std::string> value = LookupInFile(path_, section, key);
  // An empty value reads as the default, as it did with the original.
  if (!value || value->empty()) return def;
  return ParseLeadingInt(*value);
}

bool Profile::HasKey(std::string_view section, std::string_view key) const {
  return LookupInFile(path_, section, key).has_value();
}

std::vector<std::string> Profile::Sections() const {
  std::string bytes;
  if (ReadFile(path_, bytes) != ReadResult::kOk) return {};
  return profile_detail::SectionNames(Decode(std::move(bytes)).text);
}

std::vector<std::string> Profile::Keys(std::string_view section) const {
  std::string bytes;
  if (ReadFile(path_, bytes) != ReadResult::kOk) return {};
  return profile_detail::KeyNames(Decode(std::move(bytes)).text, section);
}

bool Profile::WriteString(std::string_view section, std::optional<std::string_view> key,
                          std::optional<std::string_view> value) {
  Write write{std::string(section), std::nullopt, std::nullopt};
  if (key) write.key.emplace(*key);
  if (value) write.value.emplace(*value);
  return WriteMany({write});
}

bool Profile::WriteMany(const std::vector<Write>& writes) {
  std::string bytes;
  const ReadResult read = ReadFile(path_, bytes);
  // A file we cannot read is not replaced: its contents would be lost.
  if (read == ReadResult::kError) return false;
  Decoded decoded = Decode(std::move(bytes));
  std::string text = decoded.text;
  for (const Write& w : writes) {
    std::optional<std::string_view> key, value;
    if (w.key) key = *w.key;
    if (w.value) value = *w.value;
    if (!profile_detail::ApplyWrite(text, w.section, key, value)) return false;
  }
  if (text == decoded.text) return true;
  if (decoded.utf8Bom) text.insert(0, kUtf8Bom);
  return ReplaceFile(path_, text);
}

bool Profile::WriteInt(std::string_view section, std::string_view key, int value) {
  return WriteString(section, key, std::to_string(value));
}

std::string GetPrivateProfileString(std::string_view section, std::string_view key,
                                    std::string_view def, const std::string& path,
                                    std::size_t bufferSize) {
  return Profile(path).GetString(section, key, def, bufferSize);
}

int GetPrivateProfileInt(std::string_view section, std::string_view key, int def,
                         const std::string& path) {
  return Profile(path).GetInt(section, key, def);
}

bool WritePrivateProfileString(std::string_view section, std::optional<std::string_view> key,
                               std::optional<std::string_view> value, const std::string& path) {
  return Profile(path).WriteString(section, key, value);
}

std::string DecodeProfileBytes(std::string_view bytes) { return Decode(std::string(bytes)).text; }

}  // namespace platform

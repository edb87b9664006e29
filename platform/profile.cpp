#include "platform/profile.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <unordered_map>

#include "platform/files.h"
#include "platform/machine.h"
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
  std::string_view name;       // section or key name, trimmed
  std::string_view value;      // key value, trimmed, quotes still on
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

// kMissing: nothing at the path, so reads give defaults and a write may create the file.
// kError: something is there that cannot be read as a profile (not a regular file, unreadable,
// or over kMaxProfileFileSize): reads give defaults and a write must not replace it.
enum class ReadResult { kOk, kMissing, kError };

// With `noFollow`, a link at the path is read as nothing there: the program's own file it stands
// in for is new, and whatever the link leads to is none of its business.
ReadResult ReadFile(const std::string& path, std::string& out, bool noFollow = false) {
  out.clear();
  const OpenedFile file = OpenRegularFile(path, noFollow);
  if (!file.fd)
    return file.error == ENOENT || (noFollow && file.error == ELOOP) ? ReadResult::kMissing
                                                                     : ReadResult::kError;
  if (file.size > kMaxProfileFileSize) return ReadResult::kError;
  // Read straight into the string; the size is only a first guess, the file may be growing, but
  // never past the cap (one byte over it tells that it grew too far).
  constexpr auto kLimit = static_cast<std::size_t>(kMaxProfileFileSize) + 1;
  const auto guess = std::max<std::size_t>(static_cast<std::size_t>(file.size) + 1, 4096);
  out.resize(std::min(guess, kLimit));
  std::size_t size = 0;
  for (;;) {
    if (size == out.size()) {
      if (size >= kLimit) break;
      out.resize(std::min(out.size() * 2, kLimit));
    }
    const ssize_t n = ::read(file.fd.Get(), out.data() + size, out.size() - size);
    if (n > 0) {
      size += static_cast<std::size_t>(n);
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      out.clear();
      return ReadResult::kError;
    }
  }
  if (size > static_cast<std::size_t>(kMaxProfileFileSize)) {
    out.clear();
    return ReadResult::kError;
  }
  out.resize(size);
  return ReadResult::kOk;
}

// Names the temporary files of writes before they were made by ReplacingFile had; a leftover of
// one may still lie beside a settings file.
constexpr std::string_view kOldTempPrefix = ".vxprofile-";
constexpr std::string_view kOldTempSuffix = ".tmp";

// Reads the file, lets edit change its text (false: refused, nothing written) and replaces it,
// all while this writer's turn on the file lasts, so no other process's write in between is
// lost. A settings file reached through a link is written through it; a link at the name of a
// program's own file is replaced, its target neither read nor written (LinkAtName).
template <class Edit>
bool EditFile(const std::string& path, LinkAtName link, Edit edit) {
  const bool noFollow = link == LinkAtName::kReplaceLink;
  // A write that changes nothing opens nothing for writing, so it neither fails nor waits where
  // the file may be read but not written (a file another user of a shared folder made). Any
  // other outcome is only a forecast: the edit is made again below on the file as it is once
  // this writer's turn is held, as another writer may have changed it meanwhile.
  std::optional<std::string> forecastBytes;
  Decoded forecast;
  std::string forecastText;
  bool forecastAccepted = false;
  if (std::string bytes; ReadFile(path, bytes, noFollow) != ReadResult::kError) {
    forecastBytes = bytes;
    forecast = Decode(std::move(bytes));
    forecastText = forecast.text;
    forecastAccepted = edit(forecastText);
    if (forecastAccepted && forecastText == forecast.text) return true;
  }
  ReplacingFile out(path, {.link = link, .lockWhileMissing = true});
  const auto failed = [&out](int error) {
    errno = out.Error() != 0 ? out.Error() : error;
    return false;
  };
  if (!out.Ok()) return failed(0);
  std::string bytes;
  // A file we cannot read is not replaced: its contents would be lost.
  if (ReadFile(out.Target(), bytes, noFollow) == ReadResult::kError) return failed(EIO);
  // The edit depends on the text alone: a file no other writer changed is not edited twice.
  const bool unchanged = forecastBytes && bytes == *forecastBytes;
  Decoded decoded = unchanged ? std::move(forecast) : Decode(std::move(bytes));
  std::string text = unchanged ? std::move(forecastText) : decoded.text;
  if (!(unchanged ? forecastAccepted : edit(text))) return failed(EINVAL);
  if (text == decoded.text) return true;
  if (decoded.utf8Bom) text.insert(0, kUtf8Bom);
  return (out.Write(text.data(), text.size()) && out.Commit()) || failed(EIO);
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

// What GetString and GetInt make of a looked-up value, shared by Profile and ProfileSnapshot.
std::string StringResult(const std::string* value, std::string_view def, std::size_t bufferSize) {
  const std::size_t limit = bufferSize == 0 ? 0 : bufferSize - 1;
  return CutUtf8(value ? std::string_view(*value) : def, limit);
}

int IntResult(const std::string* value, int def) {
  // An empty value reads as the default, as it did with the original.
  if (!value || value->empty()) return def;
  return ParseLeadingInt(*value);
}

}  // namespace

// The lines of a profile text sorted by section and key, kept to the rules of profile_detail's
// Lookup, SectionNames and KeyNames: only the first section of a name, the first line of a key
// within it, names folded by ASCII case, keys before the first header in no section.
class ProfileIndex {
 public:
  struct Section {
    std::string name;                                       // first spelling
    std::vector<std::pair<std::string, std::string>> keys;  // first spelling, unquoted value
    std::unordered_map<std::string, std::size_t> byName;    // folded name -> keys index
  };

  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  ProfileIndex() = default;

  explicit ProfileIndex(std::string_view text) {
    LineReader reader(text);
    RawLine line;
    // Keys of a later duplicate section are skipped like those before the first header.
    std::size_t current = kNone;
    while (reader.Next(line)) {
      const Parsed p = Classify(line.content);
      if (p.kind == Kind::kSection) {
        current = AddSection(p.name, ToLowerAscii(p.name));
      } else if (p.kind == Kind::kKey && current != kNone) {
        AddKey(current, p.name, ToLowerAscii(p.name), p.value);
      }
    }
  }

  // The new section's place, or kNone for a later section of a name already there.
  std::size_t AddSection(std::string_view name, std::string folded) {
    const bool added = byName_.try_emplace(std::move(folded), sections_.size()).second;
    if (!added) return kNone;
    sections_.push_back({std::string(name), {}, {}});
    return sections_.size() - 1;
  }

  // The first line of a key wins; `value` still has its quotes.
  void AddKey(std::size_t section, std::string_view name, std::string folded,
              std::string_view value) {
    Section& s = sections_[section];
    if (s.byName.try_emplace(std::move(folded), s.keys.size()).second)
      s.keys.emplace_back(std::string(name), std::string(Unquote(value)));
  }

  const Section* FindSection(std::string_view name) const {
    const auto it = byName_.find(ToLowerAscii(Trim(name)));
    return it == byName_.end() ? nullptr : &sections_[it->second];
  }

  const std::string* Find(std::string_view section, std::string_view key) const {
    const Section* s = FindSection(section);
    if (!s) return nullptr;
    const auto it = s->byName.find(ToLowerAscii(Trim(key)));
    return it == s->byName.end() ? nullptr : &s->keys[it->second].second;
  }

  std::vector<std::string> SectionNames() const {
    std::vector<std::string> names;
    names.reserve(sections_.size());
    for (const Section& s : sections_) names.push_back(s.name);
    return names;
  }

 private:
  std::vector<Section> sections_;
  std::unordered_map<std::string, std::size_t> byName_;
};

namespace {

// Reads the lines of a profile text that the named keys need, into an index holding only those
// keys, and tells when nothing later in the text can change their answers: each key found (the
// first line of a key wins) or the first section of its name ended (later ones are never read).
// Lines elsewhere are only looked at for a section header.
class KeyedScan {
 public:
  explicit KeyedScan(const ProfileKeys::Prepared& keys)
      : keys_(keys), sections_(keys.sections.size()) {
    for (std::size_t i = 0; i < sections_.size(); ++i) {
      sections_[i].found.assign(keys.sections[i].keys.size(), 0);
      sections_[i].remaining = keys.sections[i].keys.size();
    }
    unsettled_ = sections_.size();
  }

  // True once no later line can change an answer.
  bool Done() const { return unsettled_ == 0; }

  // Takes the complete lines at the front of text (all of it at the end of the input) and
  // returns how many bytes it took; stops early once Done.
  std::size_t Consume(std::string_view text, bool atEnd) {
    std::size_t pos = 0;  // always where a line begins
    while (pos < text.size() && !Done()) {
      if (!Reading()) {
        // Only a header matters here: on to the next '[' that begins a line, after blanks.
        const std::size_t bracket = text.find('[', pos);
        if (bracket == std::string_view::npos) return atEnd ? text.size() : NextLine(text, pos);
        std::size_t start = bracket;
        while (start > pos && IsBlank(text[start - 1])) --start;
        if (start > pos && text[start - 1] != '\n') {
          // A '[' inside a line: on past that line.
          const std::size_t nl = text.find('\n', bracket);
          if (nl == std::string_view::npos) return atEnd ? text.size() : NextLine(text, pos);
          pos = nl + 1;
          continue;
        }
        pos = start;
      }
      const std::size_t nl = text.find('\n', pos);
      if (nl == std::string_view::npos && !atEnd) return pos;
      const std::size_t end = nl == std::string_view::npos ? text.size() : nl;
      std::string_view content = text.substr(pos, end - pos);
      if (!content.empty() && content.back() == '\r') content.remove_suffix(1);
      Line(content);
      pos = nl == std::string_view::npos ? text.size() : nl + 1;
    }
    return pos;
  }

  std::shared_ptr<const ProfileIndex> Take() {
    return std::make_shared<const ProfileIndex>(std::move(index_));
  }

 private:
  static constexpr std::size_t kNone = ProfileIndex::kNone;

  struct Wanted {
    std::vector<char> found;    // by the prepared keys' numbers
    std::size_t remaining = 0;  // keys not found yet; 0 once its first section has ended
    bool seen = false;          // its first section has begun
    std::size_t place = kNone;  // in the index
  };

  // Inside the first section of a wanted name with keys still to find.
  bool Reading() const { return open_ != kNone && sections_[open_].remaining > 0; }

  // Past the last whole line from pos on (pos itself when none ends in the text).
  static std::size_t NextLine(std::string_view text, std::size_t pos) {
    const std::size_t nl = text.rfind('\n');
    return nl == std::string_view::npos || nl < pos ? pos : nl + 1;
  }

  void Line(std::string_view content) {
    const Parsed p = Classify(content);
    if (p.kind == Kind::kSection) {
      // The first section of a wanted name has ended: what it did not hold, it never will.
      if (open_ != kNone && sections_[open_].remaining > 0) {
        sections_[open_].remaining = 0;
        --unsettled_;
      }
      open_ = kNone;
      std::string folded = ToLowerAscii(p.name);
      const auto it = keys_.sectionByName.find(folded);
      if (it != keys_.sectionByName.end() && !sections_[it->second].seen) {
        Wanted& w = sections_[it->second];
        w.seen = true;
        w.place = index_.AddSection(p.name, std::move(folded));
        open_ = it->second;
      }
      return;
    }
    if (p.kind != Kind::kKey || !Reading()) return;
    Wanted& w = sections_[open_];
    const ProfileKeys::Prepared::Section& named = keys_.sections[open_];
    std::string folded = ToLowerAscii(p.name);
    const auto key = named.keyByName.find(folded);
    if (key == named.keyByName.end() || w.found[key->second] != 0) return;
    w.found[key->second] = 1;
    index_.AddKey(w.place, p.name, std::move(folded), p.value);
    if (--w.remaining == 0) --unsettled_;
  }

  const ProfileKeys::Prepared& keys_;
  std::vector<Wanted> sections_;  // by the prepared sections' numbers
  std::size_t open_ = kNone;      // the wanted section being read
  std::size_t unsettled_ = 0;     // wanted sections whose answers may still change
  ProfileIndex index_;
};

bool IsAscii(std::string_view bytes) {
  for (const char c : bytes)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// The keyed index of a whole decoded text.
std::shared_ptr<const ProfileIndex> KeyedIndex(std::string_view text,
                                               const ProfileKeys::Prepared& keys) {
  KeyedScan scan(keys);
  scan.Consume(text, true);
  return scan.Take();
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

// The lines of a profile's text, each classified once, so that many writes cost one split and
// one join instead of one each.
class LineEditor {
 public:
  explicit LineEditor(std::string_view text) {
    LineReader reader(text);
    RawLine raw;
    while (reader.Next(raw)) Add(lines_.size(), std::string(raw.content), std::string(raw.eol));
    const std::size_t nl = text.find('\n');
    if (nl != std::string_view::npos && nl > 0 && text[nl - 1] == '\r') eol_ = "\r\n";
  }

  bool Apply(std::string_view section, std::optional<std::string_view> key,
             std::optional<std::string_view> value, bool onlyWhereMissing = false);

  std::string Join(std::size_t sizeHint) const {
    std::string out;
    out.reserve(sizeHint + 64);
    for (const auto& l : lines_) {
      out += l.content;
      out += l.eol;
    }
    return out;
  }

 private:
  struct Line {
    std::string content;
    std::string eol;
    Kind kind;
    std::string name;  // of a section or key, trimmed
  };

  void Add(std::size_t at, std::string content, std::string eol) {
    const Parsed p = Classify(content);
    std::string name(p.name);  // before content moves: the name points into it
    Line line{std::move(content), std::move(eol), p.kind, std::move(name)};
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
  }
  bool IsSection(std::size_t i) const { return lines_[i].kind == Kind::kSection; }
  // A new line goes after line i, which may have been the file's unterminated last line.
  void Terminate(std::size_t i) {
    if (lines_[i].eol.empty()) lines_[i].eol = eol_;
  }

  std::vector<Line> lines_;
  std::string eol_ = "\n";
};

// Whether profile lines hold the (trimmed) names and the value and give them back: no line
// break anywhere, and a key without '=' that does not read as a comment or a section header.
bool LinesHold(std::string_view section, std::optional<std::string_view> key,
               std::optional<std::string_view> value) {
  auto hasBreak = [](std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
  };
  if (hasBreak(section) || (value && hasBreak(*value))) return false;
  if (key) {
    if (hasBreak(*key) || key->find('=') != std::string_view::npos) return false;
    if (!key->empty() && (key->front() == ';' || key->front() == '[')) return false;
  }
  return true;
}

bool LineEditor::Apply(std::string_view section, std::optional<std::string_view> key,
                       std::optional<std::string_view> value, bool onlyWhereMissing) {
  section = Trim(section);
  if (key) key = Trim(*key);
  if (!LinesHold(section, key, value)) return false;
  auto sectionNamed = [&](std::size_t i) {
    return IsSection(i) && EqualsNoCase(lines_[i].name, section);
  };

  if (!key) {
    // Every section of the name goes, so none of its old keys resurfaces from a duplicate.
    std::vector<Line> kept;
    bool dropping = false;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      if (IsSection(i)) dropping = sectionNamed(i);
      if (!dropping) kept.push_back(std::move(lines_[i]));
    }
    lines_ = std::move(kept);
    return true;
  }
  std::size_t begin = 0;
  while (begin < lines_.size() && !sectionNamed(begin)) ++begin;
  if (begin == lines_.size()) {
    if (!value) return true;
    if (!lines_.empty()) Terminate(lines_.size() - 1);
    Add(lines_.size(), "[" + std::string(section) + "]", eol_);
    Add(lines_.size(), std::string(*key) + "=" + std::string(*value), eol_);
    return true;
  }
  std::size_t end = begin + 1;
  while (end < lines_.size() && !IsSection(end)) ++end;
  std::size_t lastKey = begin;
  std::vector<std::size_t> matches;
  for (std::size_t i = begin + 1; i < end; ++i) {
    if (lines_[i].kind != Kind::kKey) continue;
    lastKey = i;
    if (EqualsNoCase(lines_[i].name, *key)) matches.push_back(i);
  }
  if (onlyWhereMissing && !matches.empty()) return true;
  if (!value) {
    // Every copy goes, so a later duplicate does not take the deleted key's place.
    for (auto it = matches.rbegin(); it != matches.rend(); ++it) {
      lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(*it));
    }
  } else if (!matches.empty()) {
    // Only the value changes; the key's spelling and the blanks around the value stay.
    Line& l = lines_[matches.front()];
    const Parsed p = Classify(l.content);
    l.content.replace(p.valueStart, p.value.size(), *value);
  } else {
    Terminate(lastKey);
    Add(lastKey + 1, std::string(*key) + "=" + std::string(*value), eol_);
  }
  return true;
}

bool ApplyWrite(std::string& text, std::string_view section, std::optional<std::string_view> key,
                std::optional<std::string_view> value) {
  LineEditor editor(text);
  if (!editor.Apply(section, key, value)) return false;
  text = editor.Join(text.size());
  return true;
}

bool ReplaceSection(std::string& text, std::string_view section,
                    const std::vector<std::pair<std::string, std::string>>& keys) {
  section = Trim(section);
  if (!LinesHold(section, std::nullopt, std::nullopt)) return false;
  std::size_t bytes = text.size() + section.size() + 8;
  for (const auto& [key, value] : keys) {
    if (!LinesHold(section, Trim(key), value)) return false;
    bytes += key.size() + value.size() + 3;
  }
  const std::size_t nl = text.find('\n');
  const std::string_view eol =
      nl != std::string::npos && nl > 0 && text[nl - 1] == '\r' ? "\r\n" : "\n";
  std::string out;
  out.reserve(bytes);
  auto addKeys = [&] {
    for (const auto& [key, value] : keys) {
      out += Trim(key);
      out += '=';
      out += value;
      out += eol;
    }
  };
  LineReader reader(text);
  RawLine line;
  bool placed = false, dropping = false;
  while (reader.Next(line)) {
    const Parsed p = Classify(line.content);
    if (p.kind == Kind::kSection) {
      dropping = EqualsNoCase(p.name, section);
      // The first section of the name keeps its header line and takes the keys; every other
      // one goes, so none of its old keys can resurface.
      if (dropping && !placed) {
        out += line.content;
        out += line.eol.empty() ? eol : line.eol;
        addKeys();
        placed = true;
        continue;
      }
    }
    if (dropping) continue;
    out += line.content;
    out += line.eol;
  }
  if (!placed) {
    if (!out.empty() && out.back() != '\n') out += eol;
    out += '[';
    out += section;
    out += ']';
    out += eol;
    addKeys();
  }
  text = std::move(out);
  return true;
}

}  // namespace profile_detail

// ---- Profile ----

Profile::Profile(std::string path, LinkAtName link) : path_(std::move(path)), link_(link) {}

std::string Profile::GetString(std::string_view section, std::string_view key, std::string_view def,
                               std::size_t bufferSize) const {
  const std::optional<std::string> value = LookupInFile(path_, section, key);
  return StringResult(value ? &*value : nullptr, def, bufferSize);
}

int Profile::GetInt(std::string_view section, std::string_view key, int def) const {
  const std::optional<std::string> value = LookupInFile(path_, section, key);
  return IntResult(value ? &*value : nullptr, def);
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
  return EditFile(path_, link_, [&](std::string& text) {
    profile_detail::LineEditor editor(text);
    for (const Write& w : writes) {
      std::optional<std::string_view> key, value;
      if (w.key) key = *w.key;
      if (w.value) value = *w.value;
      if (!editor.Apply(w.section, key, value, w.onlyWhereMissing)) return false;
    }
    text = editor.Join(text.size());
    return true;
  });
}

bool Profile::WriteSection(std::string_view section,
                           const std::vector<std::pair<std::string, std::string>>& keys) {
  return EditFile(path_, link_, [&](std::string& text) {
    return profile_detail::ReplaceSection(text, section, keys);
  });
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

std::optional<long> ProfileWriteTempOwner(std::string_view fileName) {
  if (const std::optional<long> writer = ReplacingTempOwner(fileName)) return writer;
  if (!fileName.starts_with(kOldTempPrefix) || !fileName.ends_with(kOldTempSuffix))
    return std::nullopt;
  const std::string_view middle = fileName.substr(
      kOldTempPrefix.size(), fileName.size() - kOldTempPrefix.size() - kOldTempSuffix.size());
  const size_t dash = middle.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view pid = middle.substr(0, dash), count = middle.substr(dash + 1);
  auto digits = [](std::string_view s) {
    return !s.empty() && s.size() <= 10 &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (!digits(pid) || !digits(count) || pid.front() == '0') return std::nullopt;
  return std::stol(std::string(pid));
}

bool ProfileWriteTempWriterGone(std::string_view fileName) {
  if (ReplacingTempOwner(fileName)) return ReplacingTempWriterGone(fileName);
  const std::optional<long> writer = ProfileWriteTempOwner(fileName);
  return writer && JudgeProcess(ThisMachine(), *writer) == ProcessJudged::kEnded;
}

std::string DecodeProfileBytes(std::string_view bytes) { return Decode(std::string(bytes)).text; }

// ---- ProfileSnapshot ----

ProfileSnapshot::ProfileSnapshot(std::shared_ptr<const ProfileIndex> index, bool read)
    : index_(std::move(index)), read_(read) {}

ProfileSnapshot::ProfileSnapshot(const std::string& path) {
  std::string bytes;
  read_ = ReadFile(path, bytes) == ReadResult::kOk;
  index_ = std::make_shared<const ProfileIndex>(Decode(std::move(bytes)).text);
}

ProfileSnapshot ProfileSnapshot::FromBytes(std::string_view bytes) {
  return ProfileSnapshot(std::make_shared<const ProfileIndex>(DecodeProfileBytes(bytes)), true);
}

ProfileKeys::ProfileKeys(const std::vector<ProfileKey>& keys) {
  auto prepared = std::make_shared<Prepared>();
  for (const ProfileKey& k : keys) {
    const auto [at, added] = prepared->sectionByName.try_emplace(ToLowerAscii(Trim(k.section)),
                                                                 prepared->sections.size());
    if (added) prepared->sections.emplace_back();
    Prepared::Section& section = prepared->sections[at->second];
    if (section.keyByName.try_emplace(ToLowerAscii(Trim(k.key)), section.keys.size()).second)
      section.keys.push_back(k.key);
  }
  prepared_ = std::move(prepared);
}

ProfileSnapshot ProfileSnapshot::ReadKeys(const std::string& path, const ProfileKeys& named) {
  const ProfileKeys::Prepared& keys = *named.prepared_;
  const OpenedFile file = OpenRegularFile(path);
  if (!file.fd || file.size > kMaxProfileFileSize)
    return ProfileSnapshot(KeyedIndex({}, keys), false);
  // Read a piece at a time while the bytes are ASCII, which every decoding reads alike whatever
  // follows; anything else is decoded as a whole, as Profile decodes it.
  constexpr std::size_t kPiece = std::size_t{64} << 10;
  KeyedScan scan(keys);
  std::string buffer;
  std::size_t total = 0;
  bool first = true;
  for (;;) {
    const std::size_t kept = buffer.size();
    // A small file is read whole at once, without a piece's worth of buffer to clear.
    const std::size_t piece =
        first ? std::clamp<std::size_t>(static_cast<std::size_t>(file.size) + 1, 1, kPiece)
              : kPiece;
    buffer.resize(kept + piece);
    ssize_t n;
    do {
      n = ::read(file.fd.Get(), buffer.data() + kept, piece);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return ProfileSnapshot(KeyedIndex({}, keys), false);
    buffer.resize(kept + static_cast<std::size_t>(n));
    total += static_cast<std::size_t>(n);
    if (total > static_cast<std::size_t>(kMaxProfileFileSize))
      return ProfileSnapshot(KeyedIndex({}, keys), false);
    std::string_view fresh = std::string_view(buffer).substr(kept);
    if (first && std::string_view(buffer).starts_with(kUtf8Bom)) {
      buffer.erase(0, kUtf8Bom.size());
      fresh = std::string_view(buffer).substr(kept);
    }
    first = false;
    if (!IsAscii(fresh)) {
      // The whole file, decoded as the snapshot decodes it.
      std::string bytes;
      if (ReadFile(path, bytes) != ReadResult::kOk)
        return ProfileSnapshot(KeyedIndex({}, keys), false);
      return ProfileSnapshot(KeyedIndex(Decode(std::move(bytes)).text, keys), true);
    }
    const bool atEnd = n == 0;
    const std::size_t used = scan.Consume(buffer, atEnd);
    if (atEnd || scan.Done()) break;
    buffer.erase(0, used);
  }
  return ProfileSnapshot(scan.Take(), true);
}

ProfileSnapshot ProfileSnapshot::KeysFromBytes(std::string_view bytes, const ProfileKeys& named) {
  const ProfileKeys::Prepared& keys = *named.prepared_;
  std::string_view text = bytes;
  if (text.starts_with(kUtf8Bom)) text.remove_prefix(kUtf8Bom.size());
  if (IsAscii(text)) return ProfileSnapshot(KeyedIndex(text, keys), true);
  return ProfileSnapshot(KeyedIndex(DecodeProfileBytes(bytes), keys), true);
}

const std::string* ProfileSnapshot::Find(std::string_view section, std::string_view key) const {
  return index_->Find(section, key);
}

std::string ProfileSnapshot::GetString(std::string_view section, std::string_view key,
                                       std::string_view def, std::size_t bufferSize) const {
  return StringResult(Find(section, key), def, bufferSize);
}

int ProfileSnapshot::GetInt(std::string_view section, std::string_view key, int def) const {
  return IntResult(Find(section, key), def);
}

bool ProfileSnapshot::HasKey(std::string_view section, std::string_view key) const {
  return Find(section, key) != nullptr;
}

std::vector<std::string> ProfileSnapshot::Sections() const { return index_->SectionNames(); }

std::vector<std::string> ProfileSnapshot::Keys(std::string_view section) const {
  std::vector<std::string> names;
  if (const ProfileIndex::Section* s = index_->FindSection(section)) {
    names.reserve(s->keys.size());
    for (const auto& [name, value] : s->keys) names.push_back(name);
  }
  return names;
}

}  // namespace platform

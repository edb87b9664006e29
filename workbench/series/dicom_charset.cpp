#include "workbench/series/dicom_charset.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/text.h"
#include "workbench/series/dicom_dictionary.h"

namespace vx {

namespace {

enum GraphicSet : std::uint8_t {
  kNone,
  kAscii,
  kJisX0208,
  kJisX0212,
  kKatakana,
  kKsX1001,
  kGb2312,
  kLatin1,
  kLatin2,
  kLatin3,
  kLatin4,
  kCyrillic,
  kArabic,
  kGreek,
  kHebrew,
  kLatin5,
  kLatin9,
  kThai,
};

struct SetInfo {
  GraphicSet set;
  std::int32_t ir;     // the number in "ISO_IR n" and "ISO 2022 IR n"
  bool g1;             // designated to G1: invoked by bytes with the high bit set
  std::int32_t width;  // bytes per character
  const char*
      iconvName;  // how the bytes (in the form Decode hands over) convert; null: ASCII or done here
  const char* escape;  // the bytes after ESC that designate the set
};

// JIS X 0208 and 0212 reach iconv as EUC-JP (high bits set, 0212 behind
// 0x8F); KS X 1001 and GB 2312 in G1 already are EUC-KR and EUC-CN bytes.
constexpr SetInfo kSets[] = {
    {kAscii, 6, false, 1, nullptr, "(B"},         {kLatin1, 100, true, 1, "ISO-8859-1", "-A"},
    {kLatin2, 101, true, 1, "ISO-8859-2", "-B"},  {kLatin3, 109, true, 1, "ISO-8859-3", "-C"},
    {kLatin4, 110, true, 1, "ISO-8859-4", "-D"},  {kCyrillic, 144, true, 1, "ISO-8859-5", "-L"},
    {kArabic, 127, true, 1, "ISO-8859-6", "-G"},  {kGreek, 126, true, 1, "ISO-8859-7", "-F"},
    {kHebrew, 138, true, 1, "ISO-8859-8", "-H"},  {kLatin5, 148, true, 1, "ISO-8859-9", "-M"},
    {kLatin9, 203, true, 1, "ISO-8859-15", "-b"}, {kThai, 166, true, 1, "TIS-620", "-T"},
    {kKatakana, 13, true, 1, nullptr, ")I"},      {kJisX0208, 87, false, 2, "EUC-JP", "$B"},
    {kJisX0212, 159, false, 2, "EUC-JP", "$(D"},  {kKsX1001, 149, true, 2, "EUC-KR", "$)C"},
    {kGb2312, 58, true, 2, "GB2312", "$)A"},
};

// Designations no term names but Japanese files carry: JIS X 0201 romaji in
// G0 (with ISO 2022 IR 13), read as ASCII because it differs only at 0x5C and
// 0x7E and 0x5C must stay the value delimiter; and the 1978 edition of
// JIS X 0208, which old writers announce.
struct ExtraEscape {
  const char* escape;
  GraphicSet set;
};
constexpr ExtraEscape kExtraEscapes[] = {{"(J", kAscii}, {"$@", kJisX0208}};

const SetInfo& InfoOf(std::uint8_t set) {
  for (const SetInfo& info : kSets)
    if (info.set == set) return info;
  return kSets[0];
}

constexpr char kReplacement[] = "\xEF\xBF\xBD";

// One term of the declaration.
struct Term {
  bool known = false;
  bool extensions = false;      // the "ISO 2022" form
  const char* whole = nullptr;  // ISO_IR 192, GB18030, GBK: the iconv name
  GraphicSet set = kNone;
};

Term ParseTerm(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  Term term;
  if (text.empty()) {  // an empty first value stands for the default repertoire
    term.known = true;
    term.set = kAscii;
    return term;
  }
  const std::string upper = platform::ToUpperAscii(text);
  if (upper == "ISO_IR 192") term.whole = "UTF-8";
  if (upper == "GB18030") term.whole = "GB18030";
  if (upper == "GBK") term.whole = "GBK";
  if (term.whole != nullptr) {
    term.known = true;
    return term;
  }
  std::string_view number = upper;
  if (number.substr(0, 12) == "ISO 2022 IR ") {
    term.extensions = true;
    number.remove_prefix(12);
  } else if (number.substr(0, 7) == "ISO_IR ") {
    number.remove_prefix(7);
  } else {
    return term;
  }
  if (number.empty() || number.size() > 3) return term;
  std::int32_t ir = 0;
  for (const char c : number) {
    if (c < '0' || c > '9') return term;
    ir = ir * 10 + (c - '0');
  }
  for (const SetInfo& info : kSets) {
    if (info.ir == ir) {
      term.known = true;
      term.set = info.set;
    }
  }
  return term;
}

// Converters to UTF-8, opened on first use and closed with the object.
class Converters {
 public:
  Converters() = default;
  Converters(const Converters&) = delete;
  Converters& operator=(const Converters&) = delete;
  ~Converters() {
    for (const Slot& s : slots_)
      if (s.cd != Failed()) iconv_close(s.cd);
  }

  // Appends `bytes` in `charset` as UTF-8; bytes that start no character
  // become U+FFFD each, and conversion resumes at the next byte.
  void Append(const char* charset, std::string_view bytes, std::string& out) {
    const iconv_t cd = Get(charset);
    if (cd == Failed()) {  // no such converter here: keep what is ASCII
      for (const char c : bytes) {
        if (static_cast<unsigned char>(c) < 0x80)
          out += c;
        else
          out += kReplacement;
      }
      return;
    }
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(bytes.data());  // iconv's signature; it does not write
    std::size_t inLeft = bytes.size();
    char buffer[1024];
    while (inLeft > 0) {
      char* o = buffer;
      std::size_t oLeft = sizeof buffer;
      const std::size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
      out.append(buffer, static_cast<std::size_t>(o - buffer));
      if (r != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
      out += kReplacement;
      ++in;
      --inLeft;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }

 private:
  struct Slot {
    const char* name;
    iconv_t cd;
  };

  static iconv_t Failed() { return reinterpret_cast<iconv_t>(-1); }

  iconv_t Get(const char* charset) {
    for (const Slot& s : slots_)
      if (std::strcmp(s.name, charset) == 0) return s.cd;
    slots_.push_back({charset, iconv_open("UTF-8", charset)});
    return slots_.back().cd;
  }

  std::vector<Slot> slots_;
};

// Collects runs of bytes of one converter, so that iconv sees whole runs.
class Output {
 public:
  explicit Output(std::string& out) : out_(out) {}
  ~Output() { Flush(); }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  void Converted(const char* charset, std::string_view bytes) {
    if (charset_ != nullptr && std::strcmp(charset_, charset) != 0) Flush();
    charset_ = charset;
    pending_.append(bytes);
  }
  void Byte(char c) {
    Flush();
    out_ += c;
  }
  void CodePoint(char32_t c) {
    Flush();
    platform::AppendUtf8(out_, c);
  }
  void Replacement() {
    Flush();
    out_ += kReplacement;
  }
  void Flush() {
    if (!pending_.empty()) converters_.Append(charset_, pending_, out_);
    pending_.clear();
    charset_ = nullptr;
  }

 private:
  std::string& out_;
  Converters converters_;
  const char* charset_ = nullptr;
  std::string pending_;
};

bool IsDelimiter(std::uint8_t b, DicomTextDelimiters delimiters) {
  switch (delimiters) {
    case DicomTextDelimiters::kNone: return false;
    case DicomTextDelimiters::kValues: return b == '\\';
    case DicomTextDelimiters::kPersonName: return b == '\\' || b == '^' || b == '=';
  }
  return false;
}

// The set the escape sequence at `p` (the bytes after ESC) designates, and
// the sequence's length after ESC; kNone when it names no set read here.
GraphicSet MatchEscape(const std::uint8_t* p, std::size_t n, std::size_t& length, bool& g1) {
  auto matches = [&](const char* escape) {
    const std::size_t len = std::strlen(escape);
    return len <= n && std::memcmp(p, escape, len) == 0 ? len : 0;
  };
  for (const SetInfo& info : kSets) {
    if ((length = matches(info.escape)) != 0) {
      g1 = info.g1;
      return info.set;
    }
  }
  for (const ExtraEscape& extra : kExtraEscapes) {
    if ((length = matches(extra.escape)) != 0) {
      g1 = InfoOf(extra.set).g1;
      return extra.set;
    }
  }
  return kNone;
}

bool InRange(std::uint8_t b, std::uint8_t low, std::uint8_t high) { return b >= low && b <= high; }

}  // namespace

std::optional<DicomTextDelimiters> DicomTextDelimitersOf(std::int32_t vrCode) {
  switch (vrCode) {
    case DicomVrCode('S', 'H'):
    case DicomVrCode('L', 'O'):
    case DicomVrCode('U', 'C'): return DicomTextDelimiters::kValues;
    case DicomVrCode('P', 'N'): return DicomTextDelimiters::kPersonName;
    case DicomVrCode('S', 'T'):
    case DicomVrCode('L', 'T'):
    case DicomVrCode('U', 'T'): return DicomTextDelimiters::kNone;
    default: return std::nullopt;
  }
}

DicomCharset::DicomCharset(std::string_view declaration) {
  std::vector<Term> terms;
  for (std::size_t start = 0;;) {
    const std::size_t bar = declaration.find('\\', start);
    terms.push_back(
        ParseTerm(declaration.substr(start, bar == std::string_view::npos ? bar : bar - start)));
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  const Term& first = terms.front();
  if (!first.known) return;
  if (first.whole != nullptr) {
    // These never combine with code extensions; later terms are ignored.
    mode_ = Mode::kWhole;
    wholeCharset_ = first.whole;
    return;
  }
  bool beyondDefault = false;
  for (const Term& t : terms)
    beyondDefault = beyondDefault || (t.known && t.whole == nullptr && t.set != kAscii);
  if (!beyondDefault) return;  // an empty value or the default repertoire alone
  const SetInfo& info = InfoOf(first.set);
  mode_ = Mode::kCodeElements;
  // A first set in G0 other than ASCII (JIS X 0208, 0212) is only ever
  // reached by escape sequences, so naming it means code extensions too.
  escapes_ = terms.size() > 1 || first.extensions || (!info.g1 && first.set != kAscii);
  initialG1_ = info.g1 ? first.set : kNone;
}

std::string DicomCharset::Decode(std::string_view bytes, DicomTextDelimiters delimiters) const {
  switch (mode_) {
    case Mode::kUndeclared: return platform::FromAnsi(bytes);
    case Mode::kWhole: {
      std::string out;
      Converters converters;
      converters.Append(wholeCharset_, bytes, out);
      return out;
    }
    case Mode::kCodeElements: break;
  }
  return DecodeCodeElements(bytes, delimiters);
}

std::string DicomCharset::DecodeCodeElements(std::string_view bytes,
                                             DicomTextDelimiters delimiters) const {
  std::string text;
  text.reserve(bytes.size() * 2);
  {
    Output out(text);
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const std::size_t n = bytes.size();
    std::uint8_t g0 = kAscii;
    std::uint8_t g1 = initialG1_;
    std::size_t i = 0;
    while (i < n) {
      const std::uint8_t b = p[i];
      if (b == 0x1B && escapes_) {
        std::size_t length = 0;
        bool toG1 = false;
        const GraphicSet set = MatchEscape(p + i + 1, n - i - 1, length, toG1);
        if (set == kNone) {
          out.Replacement();
          ++i;
          continue;
        }
        (toG1 ? g1 : g0) = set;
        i += 1 + length;
        continue;
      }
      if (b < 0x20) {  // line ends and other controls: back to the first value's sets
        g0 = kAscii;
        g1 = initialG1_;
        out.Byte(static_cast<char>(b));
        ++i;
        continue;
      }
      if (b < 0x80) {
        const bool twoByte = g0 == kJisX0208 || g0 == kJisX0212;
        if (twoByte && InRange(b, 0x21, 0x7E)) {
          if (i + 1 < n && InRange(p[i + 1], 0x21, 0x7E)) {
            const char euc[3] = {'\x8F', static_cast<char>(b | 0x80),
                                 static_cast<char>(p[i + 1] | 0x80)};
            if (g0 == kJisX0212)
              out.Converted("EUC-JP", std::string_view(euc, 3));
            else
              out.Converted("EUC-JP", std::string_view(euc + 1, 2));
            i += 2;
          } else {
            out.Replacement();
            ++i;
          }
          continue;
        }
        // Writers return to the first value's sets before a delimiter;
        // a reader that does so too survives writers that forget.
        if (!twoByte && IsDelimiter(b, delimiters)) {
          g0 = kAscii;
          g1 = initialG1_;
        }
        out.Byte(static_cast<char>(b));
        ++i;
        continue;
      }
      const SetInfo& info = InfoOf(g1);
      if (g1 == kNone) {
        out.Replacement();
        ++i;
      } else if (g1 == kKatakana) {
        if (InRange(b, 0xA1, 0xDF))
          out.CodePoint(0xFF61 + (b - 0xA1));  // half-width katakana
        else
          out.Replacement();
        ++i;
      } else if (info.width == 2) {
        if (InRange(b, 0xA1, 0xFE) && i + 1 < n && InRange(p[i + 1], 0xA1, 0xFE)) {
          out.Converted(info.iconvName, std::string_view(bytes.data() + i, 2));
          i += 2;
        } else {
          out.Replacement();
          ++i;
        }
      } else {
        out.Converted(info.iconvName, std::string_view(bytes.data() + i, 1));
        ++i;
      }
    }
  }
  return text;
}

}  // namespace vx

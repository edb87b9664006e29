/*
 * Turns a logical font into an installed one with a size in pixels. ToQFont substitutes the face,
 * applies weight and style, then picks the pixel size by the sign of the height. Only a positive
 * height needs measuring, which EmForCellHeight does through a ratio cache shared by the whole
 * process.
 */
#include "platform/draw/font.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include <QFontMetricsF>

#include "platform/text.h"

namespace platform {

namespace {

constexpr const char* kCjkFace = "Noto Sans CJK SC";
constexpr const char* kMonoFace = "DejaVu Sans Mono";
constexpr const char* kSansFace = "DejaVu Sans";

// Pixel size whose ascent + descent equals `cell` pixels in the given face; the ratio is measured
// once per face.
int EmForCellHeight(const QFont& font, int cell) {
  // Held only around the map accesses, so two threads may measure one face at once; both store the
  // same ratio.
  static std::mutex mutex;
  static std::map<QString, double> ratios;
  // Weights on the same side of Qt's bold threshold share an entry, so the first one measured sets
  // the ratio for the rest.
  const QString key = font.family() + (font.bold() ? "/b" : "") + (font.italic() ? "/i" : "");
  double ratio = 0;
  {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = ratios.find(key);
    if (it != ratios.end()) ratio = it->second;
  }
  if (ratio == 0) {
    QFont ref(font);
    ref.setPixelSize(200);
    const QFontMetricsF fm(ref);
    const double h = fm.ascent() + fm.descent();
    ratio = h > 0 ? 200.0 / h : 1.0;
    std::lock_guard<std::mutex> lock(mutex);
    ratios[key] = ratio;
  }
  // If 200 px gives a cell of 250, the ratio is 0.8 and a 20-pixel cell gets a 16-pixel font.
  return std::max(1, int(std::lround(cell * ratio)));
}

}  // namespace

Font::Font() : Font(DialogFont()) {}

Font::Font(std::string face, int height, int weight, bool italic, bool underline)
    : face_(std::move(face)),
      height_(height),
      weight_(weight),
      italic_(italic),
      underline_(underline) {}

// An empty face, or a lone '@', matches no list and ends as kSansFace.
std::string Font::SubstituteFace(std::string_view face) {
  face = TrimBlanks(face);
  if (!face.empty() && face.front() == '@') face.remove_prefix(1);  // vertical-writing variant
  static constexpr std::string_view kCjk[] = {
      "MS Shell Dlg", "MS Shell Dlg 2",  "宋体", "SimSun",  "新宋体", "NSimSun",
      "微软雅黑",     "Microsoft YaHei", "黑体", "SimHei",  "楷体",   "KaiTi",
      "仿宋",         "FangSong",        "等线", "DengXian"};
  static constexpr std::string_view kMono[] = {"Consolas", "Courier New", "Courier",
                                               "Lucida Console", "Fixedsys"};
  for (std::string_view f : kCjk)
    if (EqualsNoCase(face, f)) return kCjkFace;
  for (std::string_view f : kMono)
    if (EqualsNoCase(face, f)) return kMonoFace;
  // A face named in Chinese that we do not know is still a CJK face.
  if (std::any_of(face.begin(), face.end(), [](char c) { return (unsigned char)c >= 0x80; }))
    return kCjkFace;
  return kSansFace;
}

Font Font::DialogFont(int pointSize) {
  // -MulDiv(pointSize, 96, 72): the character height at 96 dpi.
  return Font("MS Shell Dlg", -int(std::lround(pointSize * 96.0 / 72.0)));
}

QFont Font::ToQFont() const {
  QFont f(QString::fromStdString(SubstituteFace(face_)));
  const int weight = weight_ <= 0 ? 400 : std::clamp(weight_, 100, 900);
  f.setWeight(QFont::Weight(weight));
  f.setItalic(italic_);
  f.setUnderline(underline_);
  // Weight and italic must be set by now: EmForCellHeight reads them for its key and its
  // measurement.
  if (height_ < 0)
    f.setPixelSize(-height_);
  else if (height_ == 0)
    f.setPixelSize(12);
  else
    f.setPixelSize(EmForCellHeight(f, height_));
  return f;
}

}  // namespace platform

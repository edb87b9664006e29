// A logical font as the programs describe one (face, LOGFONT-style height, weight), realised with
// the fonts installed here through a fixed substitution table.
#pragma once

#include <string>
#include <string_view>

#include <QFont>

namespace platform {

class Font {
 public:
  // The default font: DialogFont().
  Font();
  // height as LOGFONT lfHeight: negative = character (em) height in pixels, positive = cell
  // height (ascent + descent) in pixels, 0 = the default 12 px character height.
  // weight 100..900 (400 normal, 700 bold; 0 = 400).
  Font(std::string face, int height, int weight = 400, bool italic = false, bool underline = false);

  const std::string& Face() const { return face_; }
  int Height() const { return height_; }
  int Weight() const { return weight_; }
  bool Italic() const { return italic_; }
  bool Underline() const { return underline_; }

  // The installed face that stands in for the given one: dialog and CJK faces -> "Noto Sans CJK
  // SC", fixed-pitch faces -> "DejaVu Sans Mono", every other face -> "DejaVu Sans".
  static std::string SubstituteFace(std::string_view face);

  // "MS Shell Dlg" at pointSize points on a 96 dpi screen (9 pt -> 12 px character height).
  static Font DialogFont(int pointSize = 9);

  // The substituted QFont with its pixel size set. Needs a QGuiApplication.
  QFont ToQFont() const;

  bool operator==(const Font&) const = default;

 private:
  std::string face_;
  int height_ = 0;
  int weight_ = 400;
  bool italic_ = false;
  bool underline_ = false;
};

}  // namespace platform

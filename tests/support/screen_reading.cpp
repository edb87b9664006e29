/*
 * Finds pictures, text and shapes in screen grabs by comparing pixels, so that a journey can check
 * what the programs really drew. Pictures are matched pixel by pixel within a tolerance. Captions
 * are drawn again with the platform's own fonts and scored by their grey difference from the
 * screen, while dialog text is scored by correlation, which ignores brightness and contrast.
 * PanelButton and WaitForTitledWindow ask the desktop again until a time limit; the other searches
 * judge a single grab. Drawing text needs a Qt application, which DrawCaption makes on first use
 * and DrawnTextCell expects to exist already.
 */
#include "tests/support/screen_reading.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <queue>

#include <QGuiApplication>

#include "platform/draw/drawdc.h"
#include "platform/draw/font.h"

namespace vx::test::journey {

namespace {

// The plain mean of the channels, unlike Qt's weighted qGray. Drawn text and screen both go
// through it, so their values can be compared directly.
int Grey(QRgb p) { return (qRed(p) + qGreen(p) + qBlue(p)) / 3; }

// Each channel must be within the tolerance by itself, so a large error in one is not averaged
// away by the other two. Alpha is ignored.
bool Near(QRgb a, QRgb b, int tolerance) {
  return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
         std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// The UTF-8 characters of a text, one string each.
std::vector<std::string> Characters(const std::string& text) {
  std::vector<std::string> out;
  // The lead byte gives the length: 0xC3 starts a character of 2 bytes, 0xE4 one of 3. A stray
  // continuation byte counts as a character of its own, and substr shortens a character cut off at
  // the end, so the loop always moves on.
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = 1;
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0xF0)
      n = 4;
    else if (c >= 0xE0)
      n = 3;
    else if (c >= 0xC0)
      n = 2;
    out.push_back(text.substr(i, n));
    i += n;
  }
  return out;
}

// A caption drawn for comparing: the picture on black, and how much of the ground shows through
// each pixel (0 where the text or its outline covers it, 255 where the caption leaves it).
struct Caption {
  // 32-bit pixels, since Difference reads its rows as QRgb.
  QImage picture;
  // One byte a pixel, the same size as the picture.
  QImage clear;
};

// Sum of grey differences between the caption (padded to `width`) and the screen at `at`; where
// the caption leaves the ground the screen should show black, or `ground` (a screen grab from
// before the caption showed) when given. A large number when it does not fit on the screen.
double Difference(const QImage& screen, const Caption& caption, const QImage* ground, QPoint at,
                  int width) {
  // The rows are read below as QRgb through raw pointers, so screen, picture and ground must all
  // be 32-bit images. FindCaption and ReadCaption convert the screen but hand the ground on as
  // they got it.
  const QImage& picture = caption.picture;
  // These checks must come before any row is read, as the pointers below have no bounds of their
  // own. The value returned is far above any real sum, so such a place loses to every place that
  // fits.
  if (at.x() < 0 || at.y() < 0 || at.x() + width > screen.width() ||
      at.y() + picture.height() > screen.height())
    return 1e12;
  if (ground != nullptr &&
      (ground->width() < at.x() + width || ground->height() < at.y() + picture.height()))
    return 1e12;
  double sum = 0.0;
  for (int y = 0; y < picture.height(); ++y) {
    const QRgb* s = reinterpret_cast<const QRgb*>(screen.constScanLine(at.y() + y)) + at.x();
    const QRgb* p = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
    const uchar* clear = caption.clear.constScanLine(y);
    const QRgb* g = ground != nullptr
                        ? reinterpret_cast<const QRgb*>(ground->constScanLine(at.y() + y)) + at.x()
                        : nullptr;
    for (int x = 0; x < width; ++x) {
      const int under = g != nullptr ? Grey(g[x]) : 0;
      // The caption's own light plus the share of the ground it lets through: a pixel of 60 with
      // clear 128 over a ground of 100 should show 60 + 128 * 100 / 255 = 110. Right of the
      // picture the bare ground is expected, so a caption that is too short pays for the ink the
      // screen shows beyond its end.
      const int want = x < picture.width() ? Grey(p[x]) + clear[x] * under / 255 : under;
      sum += std::abs(Grey(s[x]) - want);
    }
  }
  return sum;
}

}  // namespace

// A file that cannot be loaded gives a null image, which stays null through the conversion;
// PanelButton tests for that.
QImage WorkstationSkin(int id) {
  return QImage(QString::fromStdString(BuildFolder() + "/workstation/app/tridex_skins/vx/bitmap/" +
                                       std::to_string(id) + ".png"))
      .convertToFormat(QImage::Format_RGB32);
}

QImage PresetThumbnail(int bitmap) {
  return QImage(QString::fromStdString(BuildFolder() + "/workstation/shell/vr_thumbnails/" +
                                       std::to_string(bitmap) + ".png"))
      .convertToFormat(QImage::Format_RGB32);
}

// Gives the top left corners in screen coordinates, ordered from the top row down and from the
// left within a row.
std::vector<QPoint> FindPictures(const QImage& screen, const QImage& picture, const QRect& area,
                                 int tolerance) {
  std::vector<QPoint> found;
  if (picture.isNull() || screen.isNull()) return found;
  const QImage s = screen.convertToFormat(QImage::Format_RGB32);
  const QImage p = picture.convertToFormat(QImage::Format_RGB32);
  // Clipping to the screen keeps every s.pixel call below within the image.
  const QRect inside = area.intersected(s.rect());
  // The pixels that differ from the picture's most common colour are tried first: most places
  // fail on them at once.
  std::map<QRgb, int> counts;
  // The mask drops alpha, so that pixels of the same colour are counted together.
  for (int y = 0; y < p.height(); ++y)
    for (int x = 0; x < p.width(); ++x) ++counts[p.pixel(x, y) & 0xFFFFFF];
  const QRgb common = std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
                        return a.second < b.second;
                      })->first;
  std::vector<QPoint> order;
  for (int y = 0; y < p.height(); ++y)
    for (int x = 0; x < p.width(); ++x)
      if (!Near(p.pixel(x, y), common, tolerance)) order.push_back({x, y});
  // The first `distinct` entries are the telling pixels. The rest follow, so a place is accepted
  // after the whole picture was compared.
  const std::size_t distinct = order.size();
  for (int y = 0; y < p.height(); ++y)
    for (int x = 0; x < p.width(); ++x)
      if (Near(p.pixel(x, y), common, tolerance)) order.push_back({x, y});
  // Spread the first probes over the picture.
  if (distinct > 64) {
    std::vector<QPoint> spread;
    // With 1000 telling pixels the step is 31, and 33 of them, from all over the picture, go to
    // the front. Without this the first probes would all lie in the picture's top rows. The copies
    // also stay in their old place; testing them twice changes no result.
    const std::size_t step = distinct / 32;
    for (std::size_t i = 0; i < distinct; i += step) spread.push_back(order[i]);
    order.insert(order.begin(), spread.begin(), spread.end());
  }
  // QRect's bottom and right are the last pixels inside, hence the + 1: in an area of rows 0 to 9
  // a picture 4 high is tried down to y = 6.
  for (int y = inside.top(); y + p.height() <= inside.bottom() + 1; ++y) {
    for (int x = inside.left(); x + p.width() <= inside.right() + 1; ++x) {
      bool same = true;
      for (const QPoint& o : order) {
        if (!Near(s.pixel(x + o.x(), y + o.y()), p.pixel(o), tolerance)) {
          same = false;
          break;
        }
      }
      if (!same) continue;
      // The tolerance can let a picture match again a pixel or so beside itself. A place that
      // would overlap one already found is dropped, so each picture on the screen is counted once,
      // at the first place met.
      const bool apart = std::none_of(found.begin(), found.end(), [&](const QPoint& f) {
        return std::abs(f.x() - x) < p.width() && std::abs(f.y() - y) < p.height();
      });
      if (apart) found.push_back({x, y});
    }
  }
  return found;
}

std::optional<QPoint> FindPicture(const QImage& screen, const QImage& picture, const QRect& area,
                                  int tolerance) {
  // The front entry is the topmost match, and the leftmost one in that row.
  const std::vector<QPoint> all = FindPictures(screen, picture, area, tolerance);
  if (all.empty()) return std::nullopt;
  return all.front();
}

std::optional<QRect> PanelButton(Desktop& desktop, const Desktop::Window& window, int skin) {
  const QImage picture = WorkstationSkin(skin);
  if (picture.isNull()) {
    ADD_FAILURE() << "no picture " << skin << " in the build";
    return std::nullopt;
  }
  // A button of another size than its picture shows the picture scaled to the button (smooth
  // scaling): the sizes nearest the picture's own are tried in turn.
  std::vector<QSize> sizes{picture.size()};
  std::vector<QSize> others;
  // Up to 6 pixels lower or 8 higher, and 12 narrower or 14 wider: 15 * 27 - 1 = 404 sizes besides
  // the picture's own.
  for (int dh = -6; dh <= 8; ++dh)
    for (int dw = -12; dw <= 14; ++dw)
      if (dw != 0 || dh != 0) others.push_back(picture.size() + QSize(dw, dh));
  // Ordered by the sum of both changes, so (1, 0) comes before (2, -1). The search below takes the
  // first size that matches, which makes this order decide between several that would.
  std::stable_sort(others.begin(), others.end(), [&](const QSize& a, const QSize& b) {
    const QSize da = a - picture.size(), db = b - picture.size();
    return std::abs(da.width()) + std::abs(da.height()) <
           std::abs(db.width()) + std::abs(db.height());
  });
  sizes.insert(sizes.end(), others.begin(), others.end());
  std::optional<QPoint> at;
  QSize size;
  // The picture may be caught mid-repaint: look again a few times.
  desktop.WaitUntil(
      [&] {
        // A fresh grab for each look; all sizes are then tried on that same grab.
        const QImage screen = desktop.Grab();
        const QRect area(window.x, window.y, window.width, window.height);
        for (const QSize& candidate : sizes) {
          const QImage shown =
              candidate == picture.size()
                  ? picture
                  : picture.scaled(candidate, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
          at = FindPicture(screen, shown, area);
          if (at) {
            size = candidate;
            return true;
          }
        }
        return false;
      },
      std::chrono::seconds(15));
  if (!at) return std::nullopt;
  return QRect(*at, size);
}

namespace {

// The caption drawn on a ground of `ground` colour.
QImage DrawCaption(const std::string& text, const CaptionStyle& style, QRgb ground) {
  // Fonts need an application; the journey's own draws nothing on a screen.
  if (!QGuiApplication::instance()) {
    // Qt chooses its platform while the application is constructed, so this must be set before.
    // argc and argv are static because QGuiApplication keeps using them as long as it lives, and
    // it is never deleted here.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "journey";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
  }
  const platform::Font font(style.family, style.height, style.weight);
  // The text must be measured before its image can be made, so a small scratch image lends the
  // drawing context for it.
  QImage probe(8, 8, QImage::Format_RGB32);
  platform::Size extent;
  {
    platform::DrawDC dc(probe);
    dc.SelectFont(font);
    extent = dc.GetTextExtent(text);
  }
  // The outline reaches one pixel beyond the text on each side: outlined text measuring 50 by 16
  // gets an image of 52 by 18. At least one pixel a side is kept, so that empty text does not give
  // a null image.
  const int margin = style.outlined ? 1 : 0;
  QImage image(std::max(1, extent.cx + 2 * margin), std::max(1, extent.cy + 2 * margin),
               QImage::Format_RGB32);
  image.fill(ground);
  platform::DrawDC dc(image);
  dc.SelectFont(font);
  // Otherwise the text's background could cover the ground colour, and RenderCaption needs it to
  // show between the strokes.
  dc.SetBkMode(platform::BkMode::Transparent);
  const auto colour = [](QRgb c) { return platform::Rgb(qRed(c), qGreen(c), qBlue(c)); };
  if (style.outlined) {
    // The text drawn four times around its place in the outline's colour, then over it.
    dc.SetTextColor(colour(style.outline));
    for (const QPoint d : {QPoint(0, -1), QPoint(-1, 0), QPoint(1, 0), QPoint(0, 1)})
      dc.TextOut(margin + d.x(), margin + d.y(), text);
  }
  dc.SetTextColor(colour(style.text));
  // Drawn last, so that the text covers the outline copies that fall on its strokes.
  dc.TextOut(margin, margin, text);
  return image;
}

// Draws the caption on black and on white to learn how opaque each pixel is. A pixel of 100 on
// black and 228 on white lets 128 of 255 through; one that is the same on both is fully covered.
Caption RenderCaption(const std::string& text, const CaptionStyle& style) {
  Caption caption;
  caption.picture = DrawCaption(text, style, qRgb(0, 0, 0));
  // The ground shows through by as much as the caption on white is lighter than on black.
  const QImage onWhite = DrawCaption(text, style, qRgb(255, 255, 255));
  caption.clear = QImage(caption.picture.size(), QImage::Format_Grayscale8);
  for (int y = 0; y < caption.picture.height(); ++y) {
    uchar* clear = caption.clear.scanLine(y);
    for (int x = 0; x < caption.picture.width(); ++x)
      clear[x] =
          uchar(std::clamp(Grey(onWhite.pixel(x, y)) - Grey(caption.picture.pixel(x, y)), 0, 255));
  }
  return caption;
}

}  // namespace

QImage CaptionPicture(const std::string& text, const CaptionStyle& style) {
  return DrawCaption(text, style, qRgb(0, 0, 0));
}

// `area` holds the places tried for the caption's top left corner; the caption itself may reach
// beyond it. The error is a mean grey difference per pixel, so captions of different sizes can be
// held to one limit.
ReadText FindCaption(const QImage& screen, const QRect& area, const std::string& text,
                     const CaptionStyle& style, const QImage* ground) {
  ReadText best;
  best.text = text;
  const Caption caption = RenderCaption(text, style);
  const QImage s = screen.convertToFormat(QImage::Format_RGB32);
  const double pixels = double(caption.picture.width()) * caption.picture.height();
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) {
      const double d = Difference(s, caption, ground, {x, y}, caption.picture.width()) / pixels;
      if (d < best.error) {
        best.error = d;
        best.at = {x, y};
      }
    }
  return best;
}

// Reads from left to right: the prefix fixes the place, then each round adds the character that
// makes the whole text fit best. Earlier characters are not reconsidered. The alphabet needs at
// least one character, since a best candidate is taken each round.
std::optional<ReadText> ReadCaption(const QImage& screen, const QRect& area,
                                    const std::string& prefix, const std::string& alphabet,
                                    const std::string& end, int maxChars, const CaptionStyle& style,
                                    const QImage* ground) {
  // Off by more than this per pixel the place holds no such text.
  constexpr double kFits = 24.0;
  ReadText read = FindCaption(screen, area, prefix, style, ground);
  if (read.error > kFits) return std::nullopt;
  const QImage s = screen.convertToFormat(QImage::Format_RGB32);
  const std::vector<std::string> letters = Characters(alphabet);
  for (int n = 0; n < maxChars; ++n) {
    // The prefix may itself finish with `end`, as "Im: " does with a blank, so at least one
    // character must have been read before the end counts.
    if (read.text.size() >= end.size() &&
        read.text.compare(read.text.size() - end.size(), end.size(), end) == 0 &&
        read.text.size() > prefix.size())
      break;
    std::vector<Caption> candidates;
    int width = 0;
    for (const std::string& c : letters) {
      // The whole text is drawn again with each candidate, not the new character alone, so its
      // place follows from how the font sets the complete text.
      candidates.push_back(RenderCaption(read.text + c, style));
      // All candidates are scored over the widest one's width. Otherwise a narrow character would
      // be judged on fewer pixels and could win by leaving ink to its right unseen.
      width = std::max(width, candidates.back().picture.width());
    }
    // Above the value Difference gives for a place off the screen, so a candidate is chosen even
    // then; its error per pixel then ends the reading below.
    double bestError = 1e18;
    std::size_t best = 0;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      const double d = Difference(s, candidates[i], ground, read.at, width);
      if (d < bestError) {
        bestError = d;
        best = i;
      }
    }
    const double perPixel = bestError / (double(width) * candidates[best].picture.height());
    // Nothing in the alphabet fits here, so the text read so far is returned without this
    // character.
    if (perPixel > kFits) break;
    read.text += letters[best];
    read.error = perPixel;
  }
  return read;
}

// Takes the first occurrence of the prefix and skips blanks after it. NaN stands for a missing
// prefix or number, and every ordinary comparison with it except != is false.
double NumberAfter(const std::string& text, const std::string& prefix) {
  const std::size_t start = text.find(prefix);
  if (start == std::string::npos) return std::nan("");
  std::size_t i = start + prefix.size();
  while (i < text.size() && text[i] == ' ') ++i;
  std::size_t j = i;
  while (j < text.size() &&
         (std::isdigit(static_cast<unsigned char>(text[j])) || text[j] == '.' || text[j] == '-'))
    ++j;
  if (j == i) return std::nan("");
  // strtod stops where the number stops making sense, so a run such as "40-80" gives 40.
  return std::strtod(text.substr(i, j - i).c_str(), nullptr);
}

// Gathers white pixels into regions joined by their sides, and gives the box of the region with
// the most pixels among those that are nearly full rectangles and longer than minSide both ways.
std::optional<QRect> WhiteRectangle(const QImage& screen, const QRect& area, int minSide) {
  const QImage s = screen.convertToFormat(QImage::Format_RGB32);
  const QRect inside = area.intersected(s.rect());
  auto white = [&](int x, int y) {
    const QRgb p = s.pixel(x, y);
    return qRed(p) >= 245 && qGreen(p) >= 245 && qBlue(p) >= 245;
  };
  std::vector<char> seen(std::size_t(inside.width()) * inside.height(), 0);
  auto index = [&](int x, int y) {
    // Relative to the clipped area, so it holds only for points inside it.
    return std::size_t(y - inside.top()) * inside.width() + (x - inside.left());
  };
  std::optional<QRect> best;
  long bestCount = 0;
  for (int y = inside.top(); y <= inside.bottom(); ++y)
    for (int x = inside.left(); x <= inside.right(); ++x) {
      if (seen[index(x, y)] || !white(x, y)) continue;
      long count = 0;
      QRect box(x, y, 1, 1);
      std::queue<QPoint> todo;
      todo.push({x, y});
      // Marked when queued, not when taken out, so that a pixel reached from two neighbours is not
      // queued and counted twice.
      seen[index(x, y)] = 1;
      while (!todo.empty()) {
        const QPoint p = todo.front();
        todo.pop();
        ++count;
        box = box.united(QRect(p, QSize(1, 1)));
        const QPoint next[4] = {
            {p.x() + 1, p.y()}, {p.x() - 1, p.y()}, {p.x(), p.y() + 1}, {p.x(), p.y() - 1}};
        for (const QPoint& q : next) {
          // The contains test must stay first, as it guards the index and the pixel read after it.
          if (!inside.contains(q) || seen[index(q.x(), q.y())] || !white(q.x(), q.y())) continue;
          seen[index(q.x(), q.y())] = 1;
          todo.push(q);
        }
      }
      // A tenth may be missing, which leaves room for text or a cursor on the white: a box of 100
      // by 50 needs 4500 white pixels.
      const bool filled = count >= long(0.9 * double(box.width()) * box.height());
      if (filled && box.width() > minSide && box.height() > minSide && count > bestCount) {
        best = box;
        bestCount = count;
      }
    }
  return best;
}

// 9 points at 96 dpi are 9 * 96 / 72 = 12 pixels, passed on as -12.
std::optional<QRect> FindDialogText(const QImage& screen, const QRect& area,
                                    const std::string& text, double least) {
  // As the dialogs set their font: "MS Shell Dlg" at 9 points on a 96 dpi screen.
  return FindDrawnText(screen, area, text, "MS Shell Dlg", -12, least);
}

// White text on black in a cell of exactly the measured size. Unlike DrawCaption it makes no
// application, so one must exist before the call.
QImage DrawnTextCell(const platform::Font& font, const std::string& text) {
  QImage probe(8, 8, QImage::Format_RGB32);
  platform::Size extent;
  {
    platform::DrawDC dc(probe);
    dc.SelectFont(font);
    extent = dc.GetTextExtent(text);
  }
  QImage cell(std::max(1, extent.cx), std::max(1, extent.cy), QImage::Format_RGB32);
  cell.fill(Qt::black);
  platform::DrawDC dc(cell);
  dc.SelectFont(font);
  dc.SetBkMode(platform::BkMode::Transparent);
  dc.SetTextColor(platform::Rgb(255, 255, 255));
  dc.TextOut(0, 0, text);
  return cell;
}

// Slides the drawn text over the area and keeps the place with the highest normalised correlation,
// from -1 to 1. A change of brightness or contrast leaves the score alone, but swapping light and
// dark turns its sign, so dark text on a light ground is not found without inverting the screen.
std::optional<QRect> FindDrawnText(const QImage& screen, const QRect& area, const std::string& text,
                                   const std::string& family, int height, double least,
                                   double* score) {
  // Set first, so that every return without a match leaves 0 behind.
  if (score != nullptr) *score = 0.0;
  CaptionPicture("");  // the application for the fonts
  const QImage t = DrawnTextCell(platform::Font(family, height, 400), text);
  const int n = t.width() * t.height();
  std::vector<double> tv(std::size_t(n), 0.0);
  double tMean = 0.0;
  for (int y = 0; y < t.height(); ++y)
    for (int x = 0; x < t.width(); ++x)
      tMean += tv[std::size_t(y) * t.width() + x] = Grey(t.pixel(x, y));
  tMean /= n;
  double tVar = 0.0;
  // Once the mean is taken off, the text's values sum to zero. The screen's own mean then cancels
  // out of `cross`, and the loop below need not subtract it.
  for (double& v : tv) {
    v -= tMean;
    tVar += v * v;
  }
  // Text without any ink is flat, and dividing by its spread would be meaningless.
  if (tVar <= 0.0) return std::nullopt;
  const QImage s = screen.convertToFormat(QImage::Format_RGB32);
  const QRect inside = area.intersected(s.rect());
  // Starting from `least` means a place must score above it to be taken at all.
  double best = least;
  std::optional<QRect> found;
  for (int y = inside.top(); y + t.height() <= inside.bottom() + 1; ++y)
    for (int x = inside.left(); x + t.width() <= inside.right() + 1; ++x) {
      double sum = 0.0, sum2 = 0.0, cross = 0.0;
      for (int j = 0; j < t.height(); ++j) {
        const QRgb* row = reinterpret_cast<const QRgb*>(s.constScanLine(y + j)) + x;
        for (int i = 0; i < t.width(); ++i) {
          const double g = Grey(row[i]);
          sum += g;
          sum2 += g * g;
          cross += g * tv[std::size_t(j) * t.width() + i];
        }
      }
      // The sum of squared distances from the mean, found in one pass: for two pixels of 0 and 200
      // it is 40000 - 200 * 200 / 2 = 20000.
      const double var = sum2 - sum * sum / n;
      // An even patch of screen has no pattern to compare, and would make the divisor below zero.
      if (var <= 1e-6) continue;
      const double r = cross / std::sqrt(var * tVar);
      if (r > best) {
        best = r;
        found = QRect(x, y, t.width(), t.height());
      }
    }
  if (score != nullptr && found) *score = best;
  return found;
}

// A marker is three nested diamond outlines around its centre: dark at distance 6, light at 7 and
// dark again at 8, counted as |dx| + |dy|. The centre is returned.
std::vector<QPoint> FindOpacityMarkers(const QImage& screen, const QRect& area) {
  std::vector<QPoint> found;
  const QImage s = screen.convertToFormat(QImage::Format_RGB32);
  // Centres keep 8 pixels from the edge, so that the largest diamond stays within the area and the
  // screen.
  const QRect inside = area.intersected(s.rect()).adjusted(8, 8, -8, -8);
  for (int y = inside.top(); y <= inside.bottom(); ++y)
    for (int x = inside.left(); x <= inside.right(); ++x) {
      bool marker = true;
      for (int r : {6, 7, 8}) {
        for (int k = 0; k < 4 * r && marker; ++k) {
          // The diamond's pixels at distance r, walked around.
          const int side = k / r, step = k % r;
          // For r = 7 the walk starts at (-7, 0) and passes (0, -7) at k = 7, (7, 0) at k = 14 and
          // (0, 7) at k = 21: 4 * r pixels, each visited once.
          const int dx = side == 0 ? -r + step : side == 1 ? step : side == 2 ? r - step : -step;
          const int dy = side == 0 ? -step : side == 1 ? -r + step : side == 2 ? step : r - step;
          const int g = Grey(s.pixel(x + dx, y + dy));
          marker = r == 7 ? g >= 230 : g <= 60;
        }
        if (!marker) break;
      }
      if (marker) found.push_back({x, y});
    }
  return found;
}

// Does not walk the data set but takes the first place where the tag's bytes occur. An unreadable
// file, a missing tag or a value cut short gives an empty string.
std::string DicomText(const std::string& path, int group, int element) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Low byte first, as in little-endian files: group 0x0028, element 0x1050 becomes 28 00 50 10.
  const char tag[4] = {char(group & 0xFF), char(group >> 8), char(element & 0xFF),
                       char(element >> 8)};
  // The search starts behind the 128-byte preamble and the four letters "DICM" after it.
  const std::size_t at = bytes.find(std::string(tag, 4), 132);
  if (at == std::string::npos || at + 8 > bytes.size()) return {};
  std::size_t length = 0, start = 0;
  const std::string vr = bytes.substr(at + 4, 2);
  // With DS or IS written after the tag, the length is the two bytes behind those letters.
  // Otherwise it is read straight after the tag, from the low two bytes of a four-byte length.
  // Either way the value starts 8 bytes after the tag's first byte.
  if (vr == "DS" || vr == "IS") {
    length = std::uint8_t(bytes[at + 6]) | (std::uint8_t(bytes[at + 7]) << 8);
    start = at + 8;
  } else {
    length = std::uint8_t(bytes[at + 4]) | (std::uint8_t(bytes[at + 5]) << 8);
    start = at + 8;
  }
  if (start + length > bytes.size()) return {};
  // DICOM pads values to an even length with a blank or a zero byte, which is taken off here.
  std::string value = bytes.substr(start, length);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\0')) value.pop_back();
  return value;
}

QRect ViewerPicture(const Desktop::Window& main) {
  // Adding 0.5 before the cut rounds the corner to the nearest pixel, so 27.6 becomes 28. The
  // width and height below are cut without rounding.
  const int left = main.x + int(1 * kMainUnitX + 0.5), top = main.y + int(16 * kMainUnitY + 0.5);
  return QRect(left + 4, top + 40, int(570 * kMainUnitX) - 36, int(441 * kMainUnitY) - 50);
}

std::string ViewerImageLine(Desktop& desktop, const Desktop::Window& main) {
  static constexpr CaptionStyle kImageLine{"Consolas", 16,           400, qRgb(0x00, 0xDC, 0xC5),
                                           true,       qRgb(0, 0, 0)};
  const QRect area = ViewerPicture(main);
  // Read up to the blank behind it.
  const std::optional<ReadText> read =
      ReadCaption(desktop.Grab(), QRect(area.x() - 8, area.y() - 24, 260, 80),
                  "Im: ", "0123456789/ ", " ", 10, kImageLine);
  // The prefix takes 4 characters and the closing blank one, so 5 or fewer hold no number. "Im:
  // 3/12 " is returned as "Im: 3/12".
  if (!read || read->text.size() <= 5) return "";
  return read->text.substr(0, read->text.size() - 1);
}

int ThumbnailsInFirstColumn(const QImage& list) {
  int runs = 0, length = 0;
  for (int y = 0; y < list.height(); ++y) {
    int busy = 0;
    for (int x = 0; x < std::min(240, list.width()); ++x) busy += qGray(list.pixel(x, y)) > 30;
    // A row is busy with two or more bright pixels among its first 240; a single stray one does
    // not join two thumbnails.
    length = busy >= 2 ? length + 1 : 0;
    // Equality counts a run once, when it reaches 150 rows: 149 rows count nothing and 400 still
    // count one. Thumbnails therefore need a row that is not busy between them.
    if (length == 150) ++runs;
  }
  return runs;
}

bool WindowShowsText(Desktop& desktop, const Desktop::Window& window, const std::string& text) {
  QImage screen = desktop.Grab();
  const QRect area(window.x, window.y, window.width, window.height);
  // The first pass finds light text on a dark ground. The inverted grab then turns dark text on a
  // light ground into the same case.
  for (int pass = 0; pass < 2; ++pass) {
    for (const char* family : {"MS Shell Dlg", "WenQuanYi Micro Hei"})
      if (FindDrawnText(screen, area, text, family, -12, 0.8)) return true;
    screen.invertPixels();
  }
  return false;
}

// `before` must be listed before the step that opens the window, since a window counts as new when
// its id is not in that list.
std::optional<Desktop::Window> WaitForTitledWindow(Desktop& desktop,
                                                   const std::vector<Desktop::Window>& before,
                                                   int pid, std::chrono::milliseconds timeout) {
  std::optional<Desktop::Window> found;
  desktop.WaitUntil(
      [&] {
        for (const Desktop::Window& w : desktop.Windows()) {
          if (w.pid != pid || w.title.empty() || !w.viewable) continue;
          const bool old = std::any_of(before.begin(), before.end(),
                                       [&](const Desktop::Window& b) { return b.id == w.id; });
          // The loop goes on after a match, so of several new windows the last one listed is
          // returned.
          if (!old) found = w;
        }
        return found.has_value();
      },
      timeout);
  return found;
}

}  // namespace vx::test::journey

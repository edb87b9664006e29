// Draws the suite's button skins, cursors and icons from small tables and writes them, together
// with any hand-made images, into a Qt resource collection:
//
//   skin_generator <resources folder> <output folder> [hand-made image ...]
//
// skins.txt    hover normal pressed disabled width height glyph-or-caption
//              or: hover normal pressed disabled width height glyph caption (an icon over a label)
//              or: picture id width height logo|strip (a plain picture, not a button)
// cursors.txt  id hot-x hot-y [size glyph [pressed]]  (without size and glyph: a hand-made
//              image; "pressed" draws the glyph in the accent colour instead of white)
// icons.txt    id size glyph-or-caption
//
// A glyph is one of the names in DrawGlyph; anything else is a caption, drawn as text ("..."
// forces a caption that happens to be a glyph name). A glyph name followed by words draws the
// glyph above those words as its label, for large buttons that carry their own caption. An id may
// appear in several skin lines (a disabled image equal to the normal one); it is drawn once, in the
// state of its first use, and two different looks for one id are an error. Hand-made images
// (<kind>/<id>.png) replace the drawn image of the same id.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRegularExpression>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

enum class State { Hover, Normal, Pressed, Disabled };

struct Look {
  int width = 0;
  int height = 0;
  QString glyph;
  bool operator==(const Look&) const = default;
};

struct Skin {
  Look look;
  State state = State::Normal;
  QString where;  // file:line of the first use, for messages
};

struct CursorEntry {
  int hotX = 0;
  int hotY = 0;
  int size = 0;  // 0: hand-made
  QString glyph;
  bool pressed = false;
};

struct IconEntry {
  int size = 0;
  QString glyph;
};

[[noreturn]] void Fail(const QString& message) {
  std::fprintf(stderr, "skin_generator: %s\n", qPrintable(message));
  std::exit(1);
}

// The table's lines without comments and blank lines, as (file:line for messages, tokens, rest of
// line after the given number of leading tokens).
struct Row {
  QString where;
  QStringList tokens;
  QString rest;
};

std::vector<Row> ReadTable(const QString& path, int leading) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) Fail("cannot read " + path);
  std::vector<Row> rows;
  QTextStream in(&file);
  int number = 0;
  while (!in.atEnd()) {
    ++number;
    QString line = in.readLine().trimmed();
    if (line.isEmpty() || line.startsWith('#')) continue;
    Row row{QStringLiteral("%1:%2").arg(path).arg(number), {}, {}};
    for (int i = 0; i < leading && !line.isEmpty(); ++i) {
      const qsizetype blank = line.indexOf(QRegularExpression(QStringLiteral("\\s")));
      row.tokens << (blank < 0 ? line : line.left(blank));
      line = blank < 0 ? QString() : line.mid(blank).trimmed();
    }
    row.rest = line;
    rows.push_back(row);
  }
  return rows;
}

int ToInt(const Row& row, int index, int min, int max) {
  bool ok = false;
  const int v = index < row.tokens.size() ? row.tokens[index].toInt(&ok) : 0;
  if (!ok || v < min || v > max)
    Fail(QStringLiteral("%1: field %2 must be a number from %3 to %4")
             .arg(row.where)
             .arg(index + 1)
             .arg(min)
             .arg(max));
  return v;
}

// ---- drawing ---------------------------------------------------------------------------------

// The suite's teal (the programs' text colour COLORREF 0xADAE22).
const QColor kAccent(0x22, 0xAE, 0xAD);

struct Palette {
  QColor face, border, glyph;
  QColor icon;  // the glyph of a labelled button
  int shift;
};

Palette PaletteFor(State s) {
  switch (s) {
    case State::Hover:
      return {QColor(0x4A, 0x4A, 0x4A), kAccent, QColor(0xFF, 0xFF, 0xFF), QColor(0x3C, 0xD6, 0xD4),
              0};
    case State::Pressed:
      return {QColor(0x2A, 0x2A, 0x2A), QColor(0x1A, 0x80, 0x7F), QColor(0xE6, 0xE6, 0xE6),
              QColor(0x26, 0xC4, 0xC2), 1};
    case State::Disabled:
      return {QColor(0x34, 0x34, 0x34), QColor(0x42, 0x42, 0x42), QColor(0x5A, 0x5A, 0x5A),
              QColor(0x5A, 0x5A, 0x5A), 0};
    case State::Normal: break;
  }
  return {QColor(0x3A, 0x3A, 0x3A), QColor(0x4A, 0x4A, 0x4A), QColor(0xC8, 0xC8, 0xC8), kAccent, 0};
}

const std::set<QString>& GlyphNames() {
  static const std::set<QString> names = {
      "play",     "pause",    "stop",    "plus",   "minus", "left",    "right", "up",
      "down",     "close",    "zoom",    "reset",  "first", "last",    "check", "crosshair",
      "minimize", "maximize", "restore", "home",   "file",  "folder",  "cloud", "server",
      "upload",   "layers",   "cube",    "update", "gear",  "outline", "wand",  "overlay"};
  return names;
}

// Pictograms that stand alone on a panel button, drawn large in the accent colour: a picture
// shared by buttons of different actions carries no caption that would be wrong on one of them.
bool IsToolPictogram(const QString& g) {
  return g == "outline" || g == "wand" || g == "overlay" || g == "cube";
}

bool IsGlyph(const QString& g) { return GlyphNames().count(g) > 0; }

QString CaptionText(const QString& g) {
  if (g.size() >= 2 && g.startsWith('"') && g.endsWith('"')) return g.mid(1, g.size() - 2);
  return g;
}

// A closed outline through the points.
QPainterPath Closed(std::initializer_list<QPointF> points) {
  QPainterPath p;
  p.moveTo(*points.begin());
  for (auto it = points.begin() + 1; it != points.end(); ++it) p.lineTo(*it);
  p.closeSubpath();
  return p;
}

// Bars land on whole pixels, so their edges stay sharp at small sizes.
void FillSnapped(QPainter& p, const QRectF& r, const QColor& color) {
  const QRectF d = p.transform().mapRect(r);
  const QRect pixels(
      QPoint(static_cast<int>(std::lround(d.left())), static_cast<int>(std::lround(d.top()))),
      QPoint(static_cast<int>(std::lround(d.right())) - 1,
             static_cast<int>(std::lround(d.bottom())) - 1));
  p.save();
  p.resetTransform();
  p.fillRect(pixels, color);
  p.restore();
}

// Thin outlines of one pixel, snapped to pixel centres, for the window buttons: they must stay
// sharp at 15 dialog units.
void StrokeCrisp(QPainter& p, const QRectF& r, const QColor& color) {
  const QRectF d = p.transform().mapRect(r);
  p.save();
  p.resetTransform();
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(QPen(color, 1));
  p.setBrush(Qt::NoBrush);
  p.drawRect(QRect(static_cast<int>(std::lround(d.left())), static_cast<int>(std::lround(d.top())),
                   static_cast<int>(std::lround(d.width())) - 1,
                   static_cast<int>(std::lround(d.height())) - 1));
  p.restore();
}

// The pictograms of the window buttons and of the large labelled buttons, in the same [-1, 1]
// box: outlines with a stroke of about a tenth of the box, so they read as one family.
void DrawPictogram(QPainter& p, const QString& name, const QColor& color) {
  const qreal scale = std::max(1.0, p.transform().m11());
  const qreal thin = 1.0 / scale;  // one device pixel
  const qreal line = std::max(thin * 1.4, 0.14);
  QPen pen(color, line, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  auto strokePath = [&](const QPainterPath& path) { p.strokePath(path, pen); };
  auto polyline = [&](std::initializer_list<QPointF> points) {
    QPainterPath path;
    path.moveTo(*points.begin());
    for (auto it = points.begin() + 1; it != points.end(); ++it) path.lineTo(*it);
    strokePath(path);
  };
  if (name == "minimize") {
    FillSnapped(p, QRectF(-0.62, 0.36, 1.24, thin * 1.0), color);
  } else if (name == "maximize") {
    StrokeCrisp(p, QRectF(-0.62, -0.62, 1.24, 1.24), color);
    FillSnapped(p, QRectF(-0.62, -0.62, 1.24, thin), color);
  } else if (name == "restore") {
    StrokeCrisp(p, QRectF(-0.34, -0.7, 1.04, 1.04), color);
    const QRectF front(-0.7, -0.34, 1.04, 1.04);
    // The front window hides the back one where they overlap.
    const QRectF d = p.transform().mapRect(front);
    p.save();
    p.resetTransform();
    p.fillRect(QRect(static_cast<int>(std::lround(d.left())) + 1,
                     static_cast<int>(std::lround(d.top())) + 1,
                     static_cast<int>(std::lround(d.width())) - 2,
                     static_cast<int>(std::lround(d.height())) - 2),
               p.background().color());
    p.restore();
    StrokeCrisp(p, front, color);
  } else if (name == "home") {
    polyline({{-0.78, -0.02}, {0.0, -0.74}, {0.78, -0.02}});
    polyline({{-0.52, -0.22}, {-0.52, 0.72}, {0.52, 0.72}, {0.52, -0.22}});
    p.fillRect(QRectF(-0.14, 0.24, 0.28, 0.48), color);
  } else if (name == "file") {
    // A sheet with a folded corner and the lines of a header.
    QPainterPath sheet;
    sheet.moveTo(-0.62, -0.86);
    sheet.lineTo(0.24, -0.86);
    sheet.lineTo(0.62, -0.48);
    sheet.lineTo(0.62, 0.86);
    sheet.lineTo(-0.62, 0.86);
    sheet.closeSubpath();
    strokePath(sheet);
    polyline({{0.24, -0.86}, {0.24, -0.48}, {0.62, -0.48}});
    for (qreal y : {-0.16, 0.14, 0.44}) polyline({{-0.34, y}, {0.34, y}});
  } else if (name == "folder") {
    QPainterPath folder;
    folder.moveTo(-0.86, -0.62);
    folder.lineTo(-0.3, -0.62);
    folder.lineTo(-0.14, -0.44);
    folder.lineTo(0.86, -0.44);
    folder.lineTo(0.86, 0.7);
    folder.lineTo(-0.86, 0.7);
    folder.closeSubpath();
    strokePath(folder);
    polyline({{-0.86, -0.2}, {0.86, -0.2}});
  } else if (name == "cloud") {
    // A cloud with an arrow coming down out of it.
    QPainterPath cloud;
    cloud.moveTo(-0.5, 0.2);
    cloud.arcTo(QRectF(-0.9, -0.3, 0.5, 0.5), 270, -180);
    cloud.arcTo(QRectF(-0.5, -0.74, 0.8, 0.8), 180, -150);
    cloud.arcTo(QRectF(0.24, -0.36, 0.6, 0.56), 100, -190);
    cloud.lineTo(0.3, 0.2);
    strokePath(cloud);
    polyline({{0.0, -0.1}, {0.0, 0.84}});
    polyline({{-0.26, 0.58}, {0.0, 0.84}, {0.26, 0.58}});
  } else if (name == "server") {
    for (qreal y : {-0.8, -0.22, 0.36}) {
      QPainterPath box;
      box.addRoundedRect(QRectF(-0.76, y, 1.52, 0.44), 0.08, 0.08);
      strokePath(box);
      p.fillRect(QRectF(0.36, y + 0.16, 0.14, 0.12), color);
    }
  } else if (name == "upload") {
    polyline({{0.0, 0.34}, {0.0, -0.82}});
    polyline({{-0.36, -0.46}, {0.0, -0.82}, {0.36, -0.46}});
    polyline({{-0.8, 0.2}, {-0.8, 0.78}, {0.8, 0.78}, {0.8, 0.2}});
  } else if (name == "layers") {
    // Stacked slices: advanced image processing.
    for (int i = 0; i < 3; ++i) {
      const qreal dy = -0.52 + 0.46 * i;
      QPainterPath slice;
      slice.moveTo(0.0, dy - 0.32);
      slice.lineTo(0.82, dy);
      slice.lineTo(0.0, dy + 0.32);
      slice.lineTo(-0.82, dy);
      slice.closeSubpath();
      if (i == 0) {
        strokePath(slice);
      } else {
        // Only the front edges of the lower slices show.
        polyline({{-0.82, dy}, {0.0, dy + 0.32}, {0.82, dy}});
      }
    }
  } else if (name == "cube") {
    const QPointF top(0.0, -0.84), left(-0.76, -0.42), right(0.76, -0.42), mid(0.0, 0.0),
        bottom(0.0, 0.86), leftLow(-0.76, 0.44), rightLow(0.76, 0.44);
    QPainterPath outline = Closed({top, right, rightLow, bottom, leftLow, left});
    strokePath(outline);
    polyline({left, mid, right});
    polyline({mid, bottom});
  } else if (name == "update") {
    // Two arrows chasing each other round a circle.
    const QRectF circle(-0.68, -0.68, 1.36, 1.36);
    for (int half = 0; half < 2; ++half) {
      QPainterPath arc;
      const qreal start = 20 + 180 * half;
      arc.arcMoveTo(circle, start);
      arc.arcTo(circle, start, 130);
      strokePath(arc);
      const QPointF end = arc.currentPosition();
      const double a = (start + 130) * M_PI / 180.0;
      const QPointF along(-std::sin(a), -std::cos(a)), across(std::cos(a), -std::sin(a));
      p.fillPath(Closed({end + along * 0.36, end + across * 0.26 - along * 0.06,
                         end - across * 0.26 - along * 0.06}),
                 color);
    }
  } else if (name == "outline") {
    // A closed freehand outline with the pen's dot where it started: drawing a region.
    QPainterPath blob;
    blob.moveTo(-0.62, 0.52);
    blob.cubicTo(-1.0, 0.1, -0.78, -0.78, -0.08, -0.7);
    blob.cubicTo(0.5, -0.64, 0.98, -0.42, 0.8, 0.06);
    blob.cubicTo(0.66, 0.46, 0.3, 0.3, 0.1, 0.56);
    blob.cubicTo(-0.1, 0.82, -0.4, 0.76, -0.62, 0.52);
    strokePath(blob);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QPointF(-0.62, 0.52), 0.17, 0.17);
    p.setBrush(Qt::NoBrush);
  } else if (name == "wand") {
    // A wand with sparks at its tip: one action that does the work.
    QPen stick(color, line * 1.8, Qt::SolidLine, Qt::RoundCap);
    QPainterPath handle;
    handle.moveTo(-0.8, 0.8);
    handle.lineTo(0.12, -0.12);
    p.strokePath(handle, stick);
    auto spark = [&](QPointF c, qreal r) {
      p.fillPath(Closed({c + QPointF(0, -r), c + QPointF(r * 0.28, -r * 0.28), c + QPointF(r, 0),
                         c + QPointF(r * 0.28, r * 0.28), c + QPointF(0, r),
                         c + QPointF(-r * 0.28, r * 0.28), c + QPointF(-r, 0),
                         c + QPointF(-r * 0.28, -r * 0.28)}),
                 color);
    };
    spark(QPointF(0.44, -0.46), 0.46);
    spark(QPointF(-0.3, -0.66), 0.22);
    spark(QPointF(0.7, 0.26), 0.2);
  } else if (name == "overlay") {
    // A sheet laid half-transparent over another: one picture shown over another.
    StrokeCrisp(p, QRectF(-0.86, -0.86, 1.18, 1.18), color);
    const QRectF front(-0.32, -0.32, 1.18, 1.18);
    QColor veil = color;
    veil.setAlpha(110);
    p.fillRect(front, veil);
    StrokeCrisp(p, front, color);
  } else if (name == "gear") {
    QPainterPath gear;
    const int teeth = 8;
    for (int i = 0; i < teeth * 4; ++i) {
      const double a = (i * 2 * M_PI) / (teeth * 4) - M_PI / (teeth * 4);
      const qreal r = (i % 4 == 1 || i % 4 == 2) ? 0.86 : 0.62;
      const QPointF pt(r * std::cos(a), r * std::sin(a));
      if (i == 0)
        gear.moveTo(pt);
      else
        gear.lineTo(pt);
    }
    gear.closeSubpath();
    strokePath(gear);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(0, 0), 0.26, 0.26);
    p.setPen(Qt::NoPen);
  }
}

// Draws a named glyph in the box [-1, 1] x [-1, 1] of the painter's current transform.
void DrawGlyph(QPainter& p, const QString& name, const QColor& color) {
  QPen pen(color, 0.26, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setBrush(Qt::NoBrush);
  p.setPen(Qt::NoPen);
  auto fill = [&](const QPainterPath& path) { p.fillPath(path, color); };
  auto stroke = [&](std::initializer_list<QPointF> points) {
    p.setPen(pen);
    p.drawPolyline(std::data(points), static_cast<int>(points.size()));
    p.setPen(Qt::NoPen);
  };
  if (name == "play") {
    fill(Closed({{-0.62, -0.85}, {0.88, 0.0}, {-0.62, 0.85}}));
  } else if (name == "pause") {
    FillSnapped(p, QRectF(-0.7, -0.8, 0.5, 1.6), color);
    FillSnapped(p, QRectF(0.2, -0.8, 0.5, 1.6), color);
  } else if (name == "stop") {
    FillSnapped(p, QRectF(-0.7, -0.7, 1.4, 1.4), color);
  } else if (name == "plus" || name == "minus") {
    FillSnapped(p, QRectF(-0.8, -0.14, 1.6, 0.28), color);
    if (name == "plus") FillSnapped(p, QRectF(-0.14, -0.8, 0.28, 1.6), color);
  } else if (name == "left") {
    stroke({{0.3, -0.75}, {-0.45, 0.0}, {0.3, 0.75}});
  } else if (name == "right") {
    stroke({{-0.3, -0.75}, {0.45, 0.0}, {-0.3, 0.75}});
  } else if (name == "up") {
    stroke({{-0.75, 0.3}, {0.0, -0.45}, {0.75, 0.3}});
  } else if (name == "down") {
    stroke({{-0.75, -0.3}, {0.0, 0.45}, {0.75, -0.3}});
  } else if (name == "close") {
    stroke({{-0.62, -0.62}, {0.62, 0.62}});
    stroke({{0.62, -0.62}, {-0.62, 0.62}});
  } else if (name == "check") {
    stroke({{-0.72, 0.02}, {-0.22, 0.55}, {0.75, -0.6}});
  } else if (name == "zoom") {
    p.setPen(QPen(color, 0.22));
    p.drawEllipse(QPointF(-0.18, -0.18), 0.55, 0.55);
    p.setPen(QPen(color, 0.3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(0.25, 0.25), QPointF(0.8, 0.8));
    p.setPen(Qt::NoPen);
  } else if (name == "reset") {
    // Most of a circle, open at the top right, with the arrow head at its end.
    QPainterPath arc;
    const QRectF circle(-0.68, -0.68, 1.36, 1.36);
    arc.arcMoveTo(circle, 70);
    arc.arcTo(circle, 70, 280);
    p.setPen(QPen(color, 0.22, Qt::SolidLine, Qt::FlatCap));
    p.drawPath(arc);
    p.setPen(Qt::NoPen);
    // A head pointing along the circle where the arc ends (at 350 degrees, heading upwards).
    const QPointF end = arc.currentPosition();
    const double a = 350.0 * M_PI / 180.0;
    const QPointF along(-std::sin(a), -std::cos(a)), across(std::cos(a), -std::sin(a));
    fill(Closed({end + along * 0.42, end + across * 0.34 - along * 0.08,
                 end - across * 0.34 - along * 0.08}));
  } else if (name == "first") {
    FillSnapped(p, QRectF(-0.8, -0.75, 0.24, 1.5), color);
    fill(Closed({{0.8, -0.75}, {-0.46, 0.0}, {0.8, 0.75}}));
  } else if (name == "last") {
    FillSnapped(p, QRectF(0.56, -0.75, 0.24, 1.5), color);
    fill(Closed({{-0.8, -0.75}, {0.46, 0.0}, {-0.8, 0.75}}));
  } else {
    DrawPictogram(p, name, color);
  }
}

void DrawCaption(QPainter& p, const QRectF& box, const QString& text, const QColor& color,
                 int preferredPixels) {
  QFont font(QStringLiteral("Noto Sans CJK SC"));
  int pixels = preferredPixels;
  for (; pixels > 7; --pixels) {
    font.setPixelSize(pixels);
    if (QFontMetricsF(font).horizontalAdvance(text) <= box.width() - 4) break;
  }
  font.setPixelSize(pixels);
  p.setFont(font);
  p.setPen(color);
  // Centred on the ink of the characters rather than on the font's tall CJK line box.
  const QFontMetricsF fm(font);
  const QRectF ink = fm.tightBoundingRect(text);
  const qreal x = box.center().x() - fm.horizontalAdvance(text) / 2;
  const qreal y = std::round(box.center().y() - ink.center().y());
  p.drawText(QPointF(std::round(x), y), text);
}

// "glyph words...": the glyph drawn above its label; empty when the look is not one.
QString LabelOf(const QString& look) {
  const qsizetype blank = look.indexOf(' ');
  if (blank < 0 || !IsGlyph(look.left(blank))) return QString();
  return look.mid(blank + 1).trimmed();
}

QImage DrawButton(const Look& look, State state) {
  const Palette pal = PaletteFor(state);
  QImage image(look.width, look.height, QImage::Format_RGB32);
  image.fill(pal.face);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setRenderHint(QPainter::TextAntialiasing, true);
  p.setBackground(pal.face);
  // Crisp one-pixel border.
  const int w = look.width, h = look.height;
  p.fillRect(0, 0, w, 1, pal.border);
  p.fillRect(0, h - 1, w, 1, pal.border);
  p.fillRect(0, 0, 1, h, pal.border);
  p.fillRect(w - 1, 0, 1, h, pal.border);
  if (state == State::Hover) p.fillRect(1, h - 2, w - 2, 1, kAccent.darker(130));

  const QPointF center(w / 2.0 + pal.shift, h / 2.0 + pal.shift);
  const QString label = LabelOf(look.glyph);
  if (!label.isEmpty()) {
    // A large button: the glyph in the accent colour above its label; the pair centred.
    const int labelPixels = std::clamp(static_cast<int>(std::lround(h * 0.2)), 11, 15);
    const qreal half = std::clamp(std::floor(h * 0.2), 6.0, 16.0);
    const qreal gap = std::max(4.0, std::round(h * 0.08));
    const qreal block = 2 * half + gap + labelPixels;
    const qreal top = std::round((h - block) / 2.0) + pal.shift;
    p.save();
    p.translate(center.x(), top + half);
    p.scale(half, half);
    DrawGlyph(p, look.glyph.left(look.glyph.indexOf(' ')), pal.icon);
    p.restore();
    DrawCaption(p, QRectF(pal.shift, top + 2 * half + gap, w, labelPixels), label, pal.glyph,
                labelPixels);
  } else if (IsToolPictogram(look.glyph)) {
    const qreal half = std::max(3.0, std::floor(std::min(w, h) * 0.36));
    p.translate(center);
    p.scale(half, half);
    DrawGlyph(p, look.glyph, pal.icon);
  } else if (IsGlyph(look.glyph)) {
    const qreal half = std::max(3.0, std::floor(std::min(w, h) * 0.27));
    p.translate(center);
    p.scale(half, half);
    DrawGlyph(p, look.glyph, pal.glyph);
  } else {
    const int preferred = std::clamp(static_cast<int>(std::lround(h * 0.52)), 11, 16);
    DrawCaption(p, QRectF(pal.shift, pal.shift, w, h), CaptionText(look.glyph), pal.glyph,
                preferred);
  }
  return image;
}

// ---- pictures: the programs' logo and title strip ----------------------------------------------

// The suite's mark: a teal rounded square with a white "V" cut by a dark slice line.
void DrawMark(QPainter& p, const QRectF& box) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  const qreal s = box.width();
  p.setPen(Qt::NoPen);
  p.setBrush(kAccent);
  p.drawRoundedRect(box, s * 0.22, s * 0.22);
  QPen pen(QColor(0xFF, 0xFF, 0xFF), s * 0.14, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  p.drawPolyline(QPolygonF({box.topLeft() + QPointF(s * 0.24, s * 0.26),
                            box.topLeft() + QPointF(s * 0.5, s * 0.76),
                            box.topLeft() + QPointF(s * 0.76, s * 0.26)}));
  p.restore();
}

// The wordmark: the mark and "Voxamo", kept within the first `maxWidth` pixels.
void DrawWordmark(QPainter& p, qreal x, qreal centerY, qreal markSize, int textPixels,
                  const QColor& textColor, qreal maxWidth) {
  const QRectF mark(x, std::round(centerY - markSize / 2), markSize, markSize);
  DrawMark(p, mark);
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setBold(true);
  const QString name = QStringLiteral("Voxamo");
  const qreal textX = mark.right() + std::round(markSize * 0.3);
  for (; textPixels > 8; --textPixels) {
    font.setPixelSize(textPixels);
    if (textX + QFontMetricsF(font).horizontalAdvance(name) <= x + maxWidth) break;
  }
  font.setPixelSize(textPixels);
  p.setFont(font);
  p.setPen(textColor);
  const QFontMetricsF fm(font);
  const QRectF ink = fm.tightBoundingRect(name);
  p.drawText(QPointF(textX, std::round(centerY - ink.center().y())), name);
}

QImage DrawPicture(const QString& kind, int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setRenderHint(QPainter::TextAntialiasing, true);
  if (kind == "logo") {
    // On the dialogs' background; the title texts that follow it may cover all but the first
    // 74 pixels, so the wordmark stays within them.
    image.fill(QColor(0x24, 0x24, 0x24));
    const qreal mark = std::min(18.0, height - 8.0);
    DrawWordmark(p, 4, height / 2.0, mark, 14, QColor(0xE6, 0xE6, 0xE6), 70);
  } else {
    // A title strip: a dark band with a teal line at its foot and the wordmark at the left.
    QLinearGradient band(0, 0, 0, height);
    band.setColorAt(0, QColor(0x33, 0x33, 0x33));
    band.setColorAt(1, QColor(0x27, 0x27, 0x27));
    p.fillRect(QRect(0, 0, width, height), band);
    p.fillRect(QRect(0, height - 2, width, 2), kAccent);
    const qreal mark = std::min(16.0, height - 10.0);
    DrawWordmark(p, 8, (height - 2) / 2.0, mark, 13, QColor(0xB1, 0xB1, 0xB1), width - 16);
  }
  return image;
}

// A rounded accent tile with a white glyph or caption, transparent around the corners.
QImage DrawIcon(const IconEntry& icon) {
  QImage image(icon.size, icon.size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, true);
  const qreal r = icon.size * 0.18;
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x2B, 0x2B, 0x2B));
  p.drawRoundedRect(QRectF(0.5, 0.5, icon.size - 1, icon.size - 1), r, r);
  p.setBrush(kAccent);
  p.drawRoundedRect(QRectF(icon.size * 0.1, icon.size * 0.1, icon.size * 0.8, icon.size * 0.8),
                    r * 0.7, r * 0.7);
  if (IsGlyph(icon.glyph)) {
    p.translate(icon.size / 2.0, icon.size / 2.0);
    p.scale(icon.size * 0.27, icon.size * 0.27);
    DrawGlyph(p, icon.glyph, Qt::white);
  } else {
    DrawCaption(p, QRectF(icon.size * 0.1, icon.size * 0.1, icon.size * 0.8, icon.size * 0.8),
                CaptionText(icon.glyph), Qt::white, static_cast<int>(icon.size * 0.42));
  }
  return image;
}

// Lines of one pixel in white with a black edge, so the cursor shows on any image; a gap around
// the hot spot keeps the pointed-at pixel visible.
QImage DrawCursor(const CursorEntry& c) {
  QImage image(c.size, c.size, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  const int x = c.hotX, y = c.hotY, gap = 3, len = c.size / 2 - 2;
  auto arms = [&](int grow, const QColor& color) {
    p.fillRect(x - len - grow, y - grow, len - gap + 2 * grow, 1 + 2 * grow, color);
    p.fillRect(x + gap + 1 - grow, y - grow, len - gap + 2 * grow, 1 + 2 * grow, color);
    p.fillRect(x - grow, y - len - grow, 1 + 2 * grow, len - gap + 2 * grow, color);
    p.fillRect(x - grow, y + gap + 1 - grow, 1 + 2 * grow, len - gap + 2 * grow, color);
  };
  const QColor color = c.pressed ? kAccent : QColor(Qt::white);
  arms(1, Qt::black);
  arms(0, color);
  p.fillRect(x, y, 1, 1, color);
  return image;
}

// ---- view cursors: white (or, when pressed, accent) shapes with a black edge, drawn on a 32-unit
// grid so they read on any image.

struct Ink {
  QPainterPath lines;   // stroked
  QPainterPath shapes;  // filled
};

QPointF Unit(QPointF v) {
  const qreal length = std::hypot(v.x(), v.y());
  return length > 0 ? v / length : QPointF(1, 0);
}

void Line(Ink& ink, QPointF a, QPointF b) {
  ink.lines.moveTo(a);
  ink.lines.lineTo(b);
}

// A filled head with its tip at `tip`, pointing away from `from`.
void Head(Ink& ink, QPointF tip, QPointF from, qreal length = 5.5, qreal half = 4.0) {
  const QPointF u = Unit(tip - from), n(-u.y(), u.x());
  const QPointF base = tip - u * length;
  ink.shapes.addPath(Closed({tip, base + n * half, base - n * half}));
}

void DoubleArrow(Ink& ink, QPointF a, QPointF b) {
  const QPointF u = Unit(b - a);
  Line(ink, a + u * 4, b - u * 4);
  Head(ink, a, b);
  Head(ink, b, a);
}

void Circle(Ink& ink, QPointF c, qreal r) { ink.lines.addEllipse(c, r, r); }

// The classic pointer with its tip at (3, 2).
QPainterPath Pointer() {
  return Closed({{3, 2}, {3, 23}, {8, 18.5}, {11.5, 26}, {14.5, 24.8}, {11.2, 17.5}, {18, 17.5}});
}

QPainterPath Rounded(const QRectF& r, qreal radius) {
  QPainterPath p;
  p.addRoundedRect(r, radius, radius);
  return p;
}

// An open hand (fingers spread upwards) or a closed, grabbing one.
QPainterPath Hand(bool closed) {
  QPainterPath hand = Rounded(QRectF(9, closed ? 13 : 15, 15, closed ? 14 : 13), 4);
  const qreal tops[] = {closed ? 10.0 : 6.0, closed ? 9.0 : 4.0, closed ? 9.5 : 5.0,
                        closed ? 11.0 : 7.5};
  for (int i = 0; i < 4; ++i)
    hand = hand.united(Rounded(QRectF(9.2 + i * 3.6, tops[i], 3.4, 20 - tops[i]), 1.7));
  QPainterPath thumb;
  if (closed) {
    thumb = Rounded(QRectF(6.5, 15, 4.5, 6), 2);
  } else {
    QTransform t;
    t.translate(8, 19);
    t.rotate(-40);
    thumb = t.map(Rounded(QRectF(-2, -9, 4, 10), 2));
  }
  return hand.united(thumb).simplified();
}

Ink CursorInk(const QString& g) {
  Ink ink;
  const QPointF c(16, 16);
  if (g == "hand" || g == "grab") {
    ink.shapes = Hand(g == "grab");
  } else if (g == "zoom" || g == "zoomin" || g == "zoomout") {
    const QPointF lens(12.5, 12.5);
    Circle(ink, lens, 7.5);
    QTransform t;
    t.translate(lens.x(), lens.y());
    t.rotate(45);
    ink.shapes.addPath(t.map(Rounded(QRectF(8, -2.2, 11, 4.4), 1.5)));
    if (g != "zoom") Line(ink, lens - QPointF(3.5, 0), lens + QPointF(3.5, 0));
    if (g == "zoomin") Line(ink, lens - QPointF(0, 3.5), lens + QPointF(0, 3.5));
  } else if (g == "contrast") {
    Circle(ink, c, 9);
    QPainterPath half;
    half.moveTo(c + QPointF(0, -9));
    half.arcTo(QRectF(7, 7, 18, 18), 90, 180);
    half.closeSubpath();
    ink.shapes = half;
  } else if (g == "rotate") {
    const QRectF circle(7, 7, 18, 18);
    ink.lines.arcMoveTo(circle, 110);
    ink.lines.arcTo(circle, 110, 280);
    const qreal a = 30.0 * M_PI / 180.0;
    const QPointF end(c.x() + 9 * std::cos(a), c.y() - 9 * std::sin(a));
    const QPointF along(-std::sin(a), -std::cos(a));  // counter-clockwise on the screen
    Head(ink, end + along * 3.5, end - along);
  } else if (g == "stack") {
    DoubleArrow(ink, {16, 3}, {16, 29});
    Line(ink, {9, 12.5}, {23, 12.5});
    Line(ink, {9, 19.5}, {23, 19.5});
  } else if (g == "scrub") {
    DoubleArrow(ink, {3, 16}, {29, 16});
    Line(ink, {16, 9}, {16, 23});
  } else if (g == "move") {
    DoubleArrow(ink, {3, 16}, {29, 16});
    DoubleArrow(ink, {16, 3}, {16, 29});
  } else if (g == "sizewe") {
    DoubleArrow(ink, {3, 16}, {29, 16});
  } else if (g == "sizens") {
    DoubleArrow(ink, {16, 3}, {16, 29});
  } else if (g == "sizenwse") {
    DoubleArrow(ink, {6, 6}, {26, 26});
  } else if (g == "sizenesw") {
    DoubleArrow(ink, {26, 6}, {6, 26});
  } else if (g == "handle") {
    ink.lines.addRect(QRectF(11, 11, 10, 10));
    Line(ink, {16, 3}, {16, 8});
    Line(ink, {16, 24}, {16, 29});
    Line(ink, {3, 16}, {8, 16});
    Line(ink, {24, 16}, {29, 16});
  } else if (g == "pointer") {
    ink.shapes = Pointer();
  } else if (g == "perpendicular") {
    Line(ink, {5, 27}, {27, 5});
    Line(ink, {9.5, 9.5}, {22.5, 22.5});
    Line(ink, {7, 12}, {12, 7});
    Line(ink, {20, 25}, {25, 20});
  } else if (g == "text") {
    Line(ink, {9, 7}, {23, 7});
    Line(ink, {16, 7}, {16, 25});
    Line(ink, {12.5, 25}, {19.5, 25});
  } else if (g == "no") {
    Circle(ink, c, 9);
    Line(ink, {9.6, 9.6}, {22.4, 22.4});
  } else if (g == "pencil") {
    ink.shapes = Closed({{4, 28}, {6, 21}, {22, 5}, {27, 10}, {11, 26}});
    Line(ink, {6, 21}, {11, 26});
  } else if (g == "eraser") {
    ink.lines = Closed({{5, 20}, {17, 8}, {26, 17}, {14, 29}});
    ink.shapes = Closed({{5, 20}, {10, 15}, {19, 24}, {14, 29}});
  } else if (g == "brush") {
    Circle(ink, c, 8);
    ink.shapes.addEllipse(c, 1.8, 1.8);
  } else if (g == "dragitem" || g == "dragcopy") {
    ink.shapes = Pointer();
    ink.lines = Closed({{16, 17}, {25, 17}, {29, 21}, {29, 30}, {16, 30}});
    if (g == "dragcopy") {
      Line(ink, {19.5, 24}, {25.5, 24});
      Line(ink, {22.5, 21}, {22.5, 27});
    }
  } else if (g == "probe") {
    ink.lines.addRect(QRectF(12, 12, 8, 8));
    Line(ink, {16, 2}, {16, 10});
    Line(ink, {16, 22}, {16, 30});
    Line(ink, {2, 16}, {10, 16});
    Line(ink, {22, 16}, {30, 16});
  }
  return ink;
}

bool IsCursorGlyph(const QString& g) {
  static const std::set<QString> names = {
      "crosshair", "hand",   "grab",     "zoom",          "zoomin", "zoomout", "contrast",
      "rotate",    "stack",  "scrub",    "move",          "sizewe", "sizens",  "sizenwse",
      "sizenesw",  "handle", "pointer",  "perpendicular", "text",   "no",      "pencil",
      "eraser",    "brush",  "dragitem", "dragcopy",      "probe"};
  return names.count(g) > 0;
}

QImage DrawShapeCursor(const CursorEntry& c) {
  QImage image(c.size, c.size, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.scale(c.size / 32.0, c.size / 32.0);
  const Ink ink = CursorInk(c.glyph);
  const QColor color = c.pressed ? kAccent : QColor(Qt::white);
  auto pen = [](const QColor& col, qreal width) {
    return QPen(col, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  };
  p.strokePath(ink.lines, pen(Qt::black, 4.0));
  p.strokePath(ink.shapes, pen(Qt::black, 2.4));
  p.strokePath(ink.lines, pen(color, 1.8));
  p.fillPath(ink.shapes, color);
  return image;
}

void Save(const QImage& image, const QString& path) {
  QDir().mkpath(QFileInfo(path).path());
  if (!image.save(path, "PNG")) Fail("cannot write " + path);
}

QString XmlEscaped(QString s) {
  return s.replace('&', "&amp;").replace('<', "&lt;").replace('>', "&gt;").replace('"', "&quot;");
}

}  // namespace

int main(int argc, char** argv) {
  // The build machine needs no display, and the build log no notes about its environment.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type != QtDebugMsg && type != QtInfoMsg &&
        !message.startsWith(QLatin1String("QStandardPaths:")))
      std::fprintf(stderr, "skin_generator: %s\n", qPrintable(message));
  });
  QGuiApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() < 3) Fail("usage: skin_generator <resources folder> <output folder> [image ...]");
  const QDir source(args[1]);
  const QDir out(args[2]);
  QDir(out.filePath(QStringLiteral("vx"))).removeRecursively();

  // Hand-made images: kind/<id>.png.
  std::map<QString, QString> handMade;  // "bitmap/307.png" -> absolute path
  for (qsizetype i = 3; i < args.size(); ++i) {
    const QFileInfo info(args[i]);
    const QString kind = info.dir().dirName();
    bool numeric = false;
    info.completeBaseName().toInt(&numeric);
    if (!numeric || info.suffix() != "png" ||
        (kind != "bitmap" && kind != "icon" && kind != "cursor"))
      Fail("hand-made images are named {bitmap,icon,cursor}/<id>.png: " + args[i]);
    handMade[kind + '/' + info.fileName()] = info.absoluteFilePath();
  }

  // Buttons.
  const QString skinsPath = source.filePath(QStringLiteral("skins.txt"));
  std::map<int, Skin> skins;
  struct Picture {
    int width = 0;
    int height = 0;
    QString kind;
  };
  std::map<int, Picture> pictures;
  for (const Row& row : ReadTable(skinsPath, 6)) {
    if (!row.tokens.isEmpty() && row.tokens[0] == "picture") {
      if (row.tokens.size() != 5 || !row.rest.isEmpty() ||
          (row.tokens[4] != "logo" && row.tokens[4] != "strip"))
        Fail(row.where + ": expected picture id width height logo|strip");
      const int id = ToInt(row, 1, 1, 65535);
      if (!pictures
               .emplace(id, Picture{ToInt(row, 2, 4, 2048), ToInt(row, 3, 4, 512), row.tokens[4]})
               .second)
        Fail(QStringLiteral("%1: picture %2 twice").arg(row.where).arg(id));
      continue;
    }
    if (row.tokens.size() < 6 || row.rest.isEmpty())
      Fail(row.where + ": expected hover normal pressed disabled width height glyph");
    const Look look{ToInt(row, 4, 4, 512), ToInt(row, 5, 4, 512), row.rest};
    const State states[] = {State::Hover, State::Normal, State::Pressed, State::Disabled};
    for (int i = 0; i < 4; ++i) {
      const int id = ToInt(row, i, 1, 65535);
      const auto found = skins.find(id);
      if (found == skins.end()) {
        skins[id] = Skin{look, states[i], row.where};
      } else if (!(found->second.look == look)) {
        Fail(QStringLiteral("%1: id %2 is drawn differently at %3")
                 .arg(row.where)
                 .arg(id)
                 .arg(found->second.where));
      }
    }
  }

  // Cursors and icons.
  const QString cursorsPath = source.filePath(QStringLiteral("cursors.txt"));
  std::map<int, CursorEntry> cursors;
  for (const Row& row : ReadTable(cursorsPath, 4)) {
    CursorEntry c;
    const int id = ToInt(row, 0, 1, 65535);
    c.hotX = ToInt(row, 1, 0, 255);
    c.hotY = ToInt(row, 2, 0, 255);
    if (row.tokens.size() > 3) {
      c.size = ToInt(row, 3, 8, 256);
      QStringList words =
          row.rest.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
      c.pressed = words.size() == 2 && words[1] == "pressed";
      c.glyph = words.value(0);
      if (!IsCursorGlyph(c.glyph) || words.size() > 2 || (words.size() == 2 && !c.pressed))
        Fail(QStringLiteral("%1: unknown cursor glyph \"%2\"").arg(row.where, row.rest));
      if (c.hotX >= c.size || c.hotY >= c.size) Fail(row.where + ": hot spot outside the cursor");
    }
    if (!cursors.emplace(id, c).second)
      Fail(QStringLiteral("%1: cursor %2 twice").arg(row.where).arg(id));
  }
  const QString iconsPath = source.filePath(QStringLiteral("icons.txt"));
  std::map<int, IconEntry> icons;
  for (const Row& row : ReadTable(iconsPath, 2)) {
    if (row.rest.isEmpty()) Fail(row.where + ": expected id size glyph");
    const int id = ToInt(row, 0, 1, 65535);
    if (!icons.emplace(id, IconEntry{ToInt(row, 1, 8, 256), row.rest}).second)
      Fail(QStringLiteral("%1: icon %2 twice").arg(row.where).arg(id));
  }

  // Draw what no hand-made image replaces; list everything in the collection.
  std::map<QString, QString> files;  // alias -> file
  for (const auto& [name, path] : handMade) files["vx/" + name] = path;
  auto add = [&](const QString& kind, int id, const QImage& image) {
    const QString alias = QStringLiteral("vx/%1/%2.png").arg(kind).arg(id);
    if (files.count(alias)) return;
    Save(image, out.filePath(alias));
    files[alias] = alias;
  };
  for (const auto& [id, skin] : skins) add("bitmap", id, DrawButton(skin.look, skin.state));
  for (const auto& [id, picture] : pictures) {
    if (skins.count(id))
      Fail(QStringLiteral("%1: bitmap %2 is both a button skin and a picture")
               .arg(skinsPath)
               .arg(id));
    add("bitmap", id, DrawPicture(picture.kind, picture.width, picture.height));
  }
  for (const auto& [id, icon] : icons) add("icon", id, DrawIcon(icon));
  QString hotspots;
  for (const auto& [id, c] : cursors) {
    if (c.size > 0) {
      add("cursor", id, c.glyph == "crosshair" ? DrawCursor(c) : DrawShapeCursor(c));
    } else if (!handMade.count(QStringLiteral("cursor/%1.png").arg(id))) {
      Fail(QStringLiteral("%1: cursor %2 has neither a size and glyph nor a hand-made image")
               .arg(cursorsPath)
               .arg(id));
    }
    hotspots += QStringLiteral("%1 %2 %3\n").arg(id).arg(c.hotX).arg(c.hotY);
  }
  {
    QFile f(out.filePath(QStringLiteral("vx/cursor/hotspots.txt")));
    QDir().mkpath(QFileInfo(f).path());
    if (!f.open(QIODevice::WriteOnly) || f.write(hotspots.toUtf8()) < 0)
      Fail("cannot write " + f.fileName());
    files["vx/cursor/hotspots.txt"] = "vx/cursor/hotspots.txt";
  }

  QString qrc = "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n<qresource prefix=\"/\">\n";
  for (const auto& [alias, file] : files)
    qrc +=
        QStringLiteral("  <file alias=\"%1\">%2</file>\n").arg(XmlEscaped(alias), XmlEscaped(file));
  qrc += "</qresource>\n</RCC>\n";
  QFile f(out.filePath(QStringLiteral("vx_resources.qrc")));
  if (!f.open(QIODevice::WriteOnly) || f.write(qrc.toUtf8()) < 0)
    Fail("cannot write " + f.fileName());
  return 0;
}

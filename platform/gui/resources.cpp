/*
 * Loads bitmaps, icons and cursors by number from Qt resources under :/vx and maps IDC_* ids to
 * Qt's standard cursors. The loaders share PathOf for the file name and fall back to a null image,
 * an empty icon or the arrow when nothing is found; LoadCursor also looks up its hot spot in a
 * text table.
 */
#include "platform/gui/resources.h"

#include <QFile>
#include <QPixmap>
#include <QString>
#include <QTextStream>

namespace platform {
namespace {

// Kind "icon" and id 128 give ":/vx/icon/128.png".
QString PathOf(const char* kind, int id) {
  return QStringLiteral(":/vx/%1/%2.png").arg(QLatin1String(kind)).arg(id);
}

// The table is a few lines; reading it on each call keeps no state to go stale.
QPoint HotSpot(int id) {
  QFile file(QStringLiteral(":/vx/cursor/hotspots.txt"));
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return {0, 0};
  QTextStream in(&file);
  while (!in.atEnd()) {
    const QStringList f = in.readLine().split(u' ', Qt::SkipEmptyParts);
    // A row holds id, x and y: "5 8 12" puts the hot spot of cursor 5 at (8, 12). Rows without
    // exactly three fields are skipped, and the first match wins.
    if (f.size() == 3 && f[0].toInt() == id) return {f[1].toInt(), f[2].toInt()};
  }
  return {0, 0};
}

}  // namespace

QImage LoadBitmap(int id) {
  const QImage image(PathOf("bitmap", id));
  // RGB32 carries no transparency, unlike the ARGB32 that LoadIconImage returns.
  return image.isNull() ? QImage() : image.convertToFormat(QImage::Format_RGB32);
}

bool HasBitmap(int id) { return QFile::exists(PathOf("bitmap", id)); }

QIcon LoadIcon(int id) {
  const QString path = PathOf("icon", id);
  // A QIcon made from a missing file's name is not null, so existence is checked first.
  return QFile::exists(path) ? QIcon(path) : QIcon();
}

QImage LoadIconImage(int id) {
  const QImage image(PathOf("icon", id));
  return image.isNull() ? QImage() : image.convertToFormat(QImage::Format_ARGB32);
}

bool HasCursor(int id) { return QFile::exists(PathOf("cursor", id)); }

QCursor LoadCursor(int id) {
  const QPixmap pixmap(PathOf("cursor", id));
  if (pixmap.isNull()) return QCursor(Qt::ArrowCursor);
  const QPoint hot = HotSpot(id);
  return QCursor(pixmap, hot.x(), hot.y());
}

QCursor LoadStandardCursor(int idc) {
  switch (idc) {
    case IDC_IBEAM: return QCursor(Qt::IBeamCursor);
    case IDC_WAIT: return QCursor(Qt::WaitCursor);
    case IDC_CROSS: return QCursor(Qt::CrossCursor);
    case IDC_UPARROW: return QCursor(Qt::UpArrowCursor);
    case IDC_SIZENWSE: return QCursor(Qt::SizeFDiagCursor);
    case IDC_SIZENESW: return QCursor(Qt::SizeBDiagCursor);
    case IDC_SIZEWE: return QCursor(Qt::SizeHorCursor);
    case IDC_SIZENS: return QCursor(Qt::SizeVerCursor);
    case IDC_SIZEALL: return QCursor(Qt::SizeAllCursor);
    case IDC_NO: return QCursor(Qt::ForbiddenCursor);
    case IDC_HAND: return QCursor(Qt::PointingHandCursor);
    case IDC_APPSTARTING: return QCursor(Qt::BusyCursor);
    case IDC_HELP: return QCursor(Qt::WhatsThisCursor);
    default: return QCursor(Qt::ArrowCursor);
  }
}

}  // namespace platform

#include "workstation/shell/tridex_resources.h"

#include <QString>

// Outside any namespace, as Qt's resource macro requires; naming the registration function here
// also keeps the linker from dropping the compiled pictures.
static void RegisterTridexPictures() { Q_INIT_RESOURCE(vx_tridex_skins); }

namespace vx::tridex {

void InitTridexResources() {
  static const bool done = [] {
    RegisterTridexPictures();
    return true;
  }();
  (void)done;
}

QImage LoadTridexBitmap(int id) {
  InitTridexResources();
  const QImage image(QStringLiteral(":/tridex/vx/bitmap/%1.png").arg(id));
  return image.isNull() ? image : image.convertToFormat(QImage::Format_RGB32);
}

QIcon LoadTridexIcon(int id) {
  InitTridexResources();
  return QIcon(QStringLiteral(":/tridex/vx/icon/%1.png").arg(id));
}

}  // namespace vx::tridex

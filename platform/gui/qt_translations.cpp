/*
 * Loads Qt's Chinese base translations and installs them into the application, which owns the
 * translator.
 */
#include "platform/gui/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace platform {

namespace {

constexpr char kInstalledName[] = "vx_qt_translations";

}  // namespace

bool InstallQtTranslations() {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) return false;
  // The named child marks an earlier success, so a repeated call adds no second translator.
  if (app->findChild<QTranslator*>(kInstalledName, Qt::FindDirectChildrenOnly) != nullptr)
    return true;
  // The interface is Chinese whatever the user's locale says.
  auto* translator = new QTranslator(app);
  translator->setObjectName(kInstalledName);
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  if (!translator->load(QLocale(QLocale::Chinese, QLocale::China), "qtbase", "_", folder) ||
      !QCoreApplication::installTranslator(translator)) {
    // Removes the named child too, so a later call tries again instead of reporting success.
    delete translator;
    return false;
  }
  return true;
}

}  // namespace platform

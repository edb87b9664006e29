#include "resources/init.h"

#include "platform/gui/qt_translations.h"

// Made by rcc --name vx_resources and --name vx_texts.
int qInitResources_vx_resources();
int qInitResources_vx_texts();

namespace vx {

void InitResources() {
  // Qt skips a collection that is already registered, so repeating this is safe. Calling both
  // from here also keeps the texts when the object library only arrives through a static one.
  ::qInitResources_vx_resources();
  ::qInitResources_vx_texts();
  // Qt's own dialogs (colour, files, standard buttons) in the programs' language.
  platform::InstallQtTranslations();
}

}  // namespace vx

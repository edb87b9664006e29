// Qt's own texts in the programs' language: the colour and file dialogs and the standard buttons
// that Qt draws itself speak Chinese, as the rest of the interface does.
//
// Contract: UI thread, after the QApplication exists. The translators belong to the application
// and live as long as it does.
#pragma once

namespace platform {

// Installs Qt's Simplified Chinese translations (qtbase_zh_CN from Qt's translations folder,
// Debian's qt6-translations-l10n) into the running application, once per application; repeated
// calls do nothing more. False without an application or when the translations are not
// installed: Qt's dialogs then stay in English, nothing else changes.
bool InstallQtTranslations();

}  // namespace platform

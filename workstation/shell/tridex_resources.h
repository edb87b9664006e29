// The workstation's own pictures (panel skins, separators, banner, icon), drawn at build time
// from resources/tridex/ by the suite's skin generator and compiled in under their own root, so
// their numbers may repeat numbers of the other programs' pictures.
//
// Contract: UI thread; needs a QGuiApplication for nothing but the icon.
#pragma once

#include <QIcon>
#include <QImage>

namespace vx::tridex {

// Registers the pictures; harmless when repeated.
void InitTridexResources();
// Format_RGB32; null when there is no such picture.
QImage LoadTridexBitmap(int id);
QIcon LoadTridexIcon(int id);

}  // namespace vx::tridex

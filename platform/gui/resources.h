// Bitmap, icon and cursor resources looked up by the numbers the programs use. The images are
// our own, compiled in by the vx::resources library (resources/), which each program links:
//   :/vx/bitmap/<id>.png, :/vx/icon/<id>.png, :/vx/cursor/<id>.png
// with cursor hot spots in :/vx/cursor/hotspots.txt ("id x y" per line).
#pragma once

#include <QCursor>
#include <QIcon>
#include <QImage>

namespace platform {

// Format_RGB32 (the programs' 32-bit pixels); a null image when there is no such bitmap.
QImage LoadBitmap(int id);
bool HasBitmap(int id);

// A null icon / image when missing. The image keeps the icon's transparency (Format_ARGB32).
QIcon LoadIcon(int id);
QImage LoadIconImage(int id);

// The cursor with its hot spot; the arrow when there is no such cursor. Needs a QGuiApplication.
QCursor LoadCursor(int id);
bool HasCursor(int id);

// The system cursors the programs load by their fixed numbers.
inline constexpr int IDC_ARROW = 32512;
inline constexpr int IDC_IBEAM = 32513;
inline constexpr int IDC_WAIT = 32514;
inline constexpr int IDC_CROSS = 32515;
inline constexpr int IDC_UPARROW = 32516;
inline constexpr int IDC_SIZENWSE = 32642;
inline constexpr int IDC_SIZENESW = 32643;
inline constexpr int IDC_SIZEWE = 32644;
inline constexpr int IDC_SIZENS = 32645;
inline constexpr int IDC_SIZEALL = 32646;
inline constexpr int IDC_NO = 32648;
inline constexpr int IDC_HAND = 32649;
inline constexpr int IDC_APPSTARTING = 32650;
inline constexpr int IDC_HELP = 32651;
// The arrow for numbers that are not one of these.
QCursor LoadStandardCursor(int idc);

}  // namespace platform

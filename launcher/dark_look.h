// The launcher's dark look, shared by the update dialog and the .NET prompt: the dialog white on
// 0x242424, buttons white on 0x464646, statics and edits 0xB1B1B1 on 0x242424 (the skinned
// buttons paint their own face); and the banner across the top of both windows.
//
// UI thread only.
#pragma once

#include <QImage>

#include "platform/draw/color.h"

namespace platform {
class Dialog;
}

namespace vx::launcher {

inline constexpr platform::COLORREF kDialogBackground = 0x242424;
inline constexpr platform::COLORREF kButtonBackground = 0x464646;
inline constexpr platform::COLORREF kDialogText = 0xFFFFFF;
inline constexpr platform::COLORREF kStaticText = 0xB1B1B1;
// A one-pixel line along the client edges of the borderless windows.
inline constexpr platform::COLORREF kWindowEdge = 0x5E5D5E;

// Gives the dialog and each control of its table those colours. Call from OnInitDialog, after
// the skinned buttons are attached.
void ApplyLauncherLook(platform::Dialog& dialog);

// The product banner (bitmap 130): a dark band with the suite's mark, "Voxamo" and the
// launcher's name, and a teal line at `visibleHeight` (the controls below may cover the rest).
QImage DrawBanner(int width, int height, int visibleHeight);

}  // namespace vx::launcher

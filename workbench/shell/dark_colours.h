// The colours of the workbench's dark dialogs: the control-colour answers of the shared handler
// (OnDarkCtlColor) and of its two variants, and ApplyDarkColours, which gives the controls of a
// created dialog those colours.
//
// The programs answered each control's colour request (WM_CTLCOLOR) whenever the control
// painted: a text colour, a background colour and a brush. Here the same answers are asked once
// per control when the dialog is initialised and become the control's palette, so no brush
// objects are made. A control that turns into another kind later (an edit made read-only) keeps
// the colours it was given then.
//
// UI thread only.
#pragma once

#include "platform/draw/color.h"
#include "platform/geometry.h"

class QWidget;

namespace platform {
class Dialog;
class DrawDC;
}  // namespace platform

namespace vx {

// The kinds of control-colour request, told apart the way the system does (CtlColorKindOf).
enum class CtlColorKind { Dialog, Button, Static, Edit, Other };

// One answer. A request left unhandled keeps the platform's own dark colours (DarkPalette),
// which stand in for the "default" answer.
struct CtlColors {
  bool handled = false;
  platform::COLORREF text = 0;
  platform::COLORREF background = 0;
  bool transparent = false;  // text over whatever lies behind (the null brush)

  bool operator==(const CtlColors&) const = default;
};

// COLORREF values of the answers.
inline constexpr platform::COLORREF kDarkBackground = 0x242424;  // dialogs, statics and edits
inline constexpr platform::COLORREF kDarkButton = 0x464646;
inline constexpr platform::COLORREF kDarkText = 0xB1B1B1;
inline constexpr platform::COLORREF kDarkWhite = 0xFFFFFF;
inline constexpr platform::COLORREF kDarkHighlightText = 0xADAE22;
// The static shown in the highlight colour (the patient count of the main window).
inline constexpr int kHighlightedStaticId = 1068;

// The shared handler of the dark dialogs (editor, merge, receive-service, settings and export
// dialogs): the dialog white on 0x242424, buttons white on 0x464646, statics 0xB1B1B1 (id 1068:
// 0xADAE22) on 0x242424, edits 0xB1B1B1 on 0x242424; other kinds unhandled.
CtlColors OnDarkCtlColor(CtlColorKind kind, int controlId);
// The prompt's variant: dialog and buttons as above, statics with the same text colours over a
// transparent background, edits and other kinds unhandled.
CtlColors OnMessageCtlColor(CtlColorKind kind, int controlId);
// The progress window's variant: dialog and buttons as above, statics and edits 0xB1B1B1 on
// 0x242424.
CtlColors OnProgressCtlColor(CtlColorKind kind, int controlId);

enum class DarkScheme { Standard, Message, Progress };
CtlColors DarkCtlColor(DarkScheme scheme, CtlColorKind kind, int controlId);

// The request a control of a dialog makes: push buttons (owner-drawn and push-like ones too)
// Button; texts, pictures, frames, check and radio buttons, and read-only or disabled edits
// Static; other edits Edit; everything else (lists, combo boxes, sliders, progress bars, custom
// windows) Other.
CtlColorKind CtlColorKindOf(const QWidget* control);

// Gives the dialog and each of its controls the scheme's answer for it. Call from OnInitDialog,
// after the skinned controls are attached (a replaced control gets its replacement's colours).
void ApplyDarkColours(platform::Dialog& dialog, DarkScheme scheme);

// A one-pixel frame along the client edges, for the borderless dialogs that have no window frame
// of their own to set them off against the dark window below.
inline constexpr platform::COLORREF kDarkFrame = 0x5E5D5E;
void DrawDarkFrame(platform::DrawDC& dc, const platform::Rect& client);

}  // namespace vx

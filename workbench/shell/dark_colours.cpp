/*
 * Decides the colours of a control from its kind, id and scheme, and writes them into Qt palettes.
 * ApplyDarkColours runs the whole path: the dialog first, then its direct children, each
 * classified by CtlColorKindOf, answered by DarkCtlColor and coloured by Apply. The message and
 * progress handlers pass dialogs and buttons on to OnDarkCtlColor, so a change to those answers
 * reaches all three schemes.
 */
#include "workbench/shell/dark_colours.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>

#include "platform/draw/drawdc.h"
#include "platform/draw/qtcolor.h"
#include "platform/gui/control_owner_draw.h"
#include "platform/gui/dialog.h"

namespace vx {
namespace {

constexpr CtlColors Opaque(platform::COLORREF text, platform::COLORREF background) {
  return {true, text, background, false};
}

platform::COLORREF StaticText(int controlId) {
  return controlId == kHighlightedStaticId ? kDarkHighlightText : kDarkText;
}

// Text colours are set for the active and inactive groups only, so that disabled controls keep
// the palette's dimmed text as the system greys them.
void SetText(QPalette& pal, QPalette::ColorRole role, platform::COLORREF c) {
  pal.setColor(QPalette::Active, role, platform::ToQColor(c));
  pal.setColor(QPalette::Inactive, role, platform::ToQColor(c));
}

// Disabled controls are included, unlike in SetText: their text is dimmed, but they must still sit
// on the dark background.
void SetBackground(QPalette& pal, QPalette::ColorRole role, platform::COLORREF c) {
  pal.setColor(role, platform::ToQColor(c));  // every group
}

void Apply(QWidget* w, CtlColorKind kind, const CtlColors& c, platform::COLORREF behind) {
  if (!c.handled) return;
  // Changes a copy of the current palette, so roles not named below keep their colours.
  QPalette pal = w->palette();
  switch (kind) {
    case CtlColorKind::Dialog:
      SetText(pal, QPalette::WindowText, c.text);
      SetBackground(pal, QPalette::Window, c.background);
      break;
    case CtlColorKind::Button:
      SetText(pal, QPalette::ButtonText, c.text);
      SetBackground(pal, QPalette::Button, c.background);
      break;
    case CtlColorKind::Static:
    case CtlColorKind::Edit: {
      // A palette needs a real colour even for a transparent answer. A static of the message
      // scheme carries background 0, which would be black; it gets the dialog's 0x242424 from
      // `behind` instead.
      const platform::COLORREF background = c.transparent ? behind : c.background;
      // Texts and read-only edits alike: an edit draws with Text on Base, the rest with
      // WindowText on Window.
      SetText(pal, QPalette::WindowText, c.text);
      SetText(pal, QPalette::Text, c.text);
      SetBackground(pal, QPalette::Window, background);
      SetBackground(pal, QPalette::Base, background);
      // These widgets need not paint their Window colour themselves, so Qt is told to fill it,
      // except where the parent should show through.
      if (qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w) ||
          qobject_cast<QGroupBox*>(w))
        w->setAutoFillBackground(!c.transparent);
      break;
    }
    case CtlColorKind::Other: break;
  }
  w->setPalette(pal);
}

}  // namespace

CtlColors OnDarkCtlColor(CtlColorKind kind, int controlId) {
  switch (kind) {
    case CtlColorKind::Dialog: return Opaque(kDarkWhite, kDarkBackground);
    case CtlColorKind::Button: return Opaque(kDarkWhite, kDarkButton);
    case CtlColorKind::Static: return Opaque(StaticText(controlId), kDarkBackground);
    case CtlColorKind::Edit: return Opaque(kDarkText, kDarkBackground);
    case CtlColorKind::Other: break;
  }
  return {};
}

CtlColors OnMessageCtlColor(CtlColorKind kind, int controlId) {
  switch (kind) {
    case CtlColorKind::Dialog:
    case CtlColorKind::Button: return OnDarkCtlColor(kind, controlId);
    // The background 0 is not used: the last field, transparent, makes Apply take the colour
    // behind.
    case CtlColorKind::Static: return {true, StaticText(controlId), 0, true};
    case CtlColorKind::Edit:
    case CtlColorKind::Other: break;
  }
  return {};
}

CtlColors OnProgressCtlColor(CtlColorKind kind, int controlId) {
  switch (kind) {
    case CtlColorKind::Dialog:
    case CtlColorKind::Button: return OnDarkCtlColor(kind, controlId);
    case CtlColorKind::Static:
    // The id plays no part here: 1068 gets kDarkText, while the other two handlers give it the
    // highlight colour.
    case CtlColorKind::Edit: return Opaque(kDarkText, kDarkBackground);
    case CtlColorKind::Other: break;
  }
  return {};
}

CtlColors DarkCtlColor(DarkScheme scheme, CtlColorKind kind, int controlId) {
  switch (scheme) {
    case DarkScheme::Standard: return OnDarkCtlColor(kind, controlId);
    case DarkScheme::Message: return OnMessageCtlColor(kind, controlId);
    case DarkScheme::Progress: return OnProgressCtlColor(kind, controlId);
  }
  return {};
}

CtlColorKind CtlColorKindOf(const QWidget* control) {
  if (!control) return CtlColorKind::Other;
  // Must stay ahead of the next test: QPushButton is a QAbstractButton too and would come out as
  // Static.
  if (qobject_cast<const QPushButton*>(control)) return CtlColorKind::Button;
  if (qobject_cast<const QAbstractButton*>(control) || qobject_cast<const QLabel*>(control) ||
      qobject_cast<const QGroupBox*>(control) ||
      dynamic_cast<const platform::PictureArea*>(control))
    return CtlColorKind::Static;
  // The system asks read-only and disabled edits for static colours.
  if (const auto* e = qobject_cast<const QLineEdit*>(control))
    return e->isReadOnly() || !e->isEnabled() ? CtlColorKind::Static : CtlColorKind::Edit;
  if (const auto* e = qobject_cast<const QPlainTextEdit*>(control))
    return e->isReadOnly() || !e->isEnabled() ? CtlColorKind::Static : CtlColorKind::Edit;
  return CtlColorKind::Other;
}

void ApplyDarkColours(platform::Dialog& dialog, DarkScheme scheme) {
  const CtlColors own = DarkCtlColor(scheme, CtlColorKind::Dialog, 0);
  // The dialog goes before its children because Qt passes a parent's palette down, and Apply
  // starts from the palette a child has by then.
  Apply(&dialog, CtlColorKind::Dialog, own, 0);
  // All three schemes answer for the dialog, so this is 0x242424; the palette is read only if a
  // scheme leaves the dialog unhandled.
  const platform::COLORREF behind =
      own.handled ? own.background : platform::FromQColor(dialog.palette().color(QPalette::Window));
  // Widgets nested inside a control are not visited; they have no answer of their own and depend
  // on what Qt passes down.
  for (QWidget* w : dialog.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    const int id = platform::ControlId(w);
    if (id == 0) continue;  // not one of the table's controls
    const CtlColorKind kind = CtlColorKindOf(w);
    Apply(w, kind, DarkCtlColor(scheme, kind, id), behind);
  }
}

// Call it after the background is painted, since a later fill of the client area would cover the
// frame.
void DrawDarkFrame(platform::DrawDC& dc, const platform::Rect& client) {
  dc.FrameRect(client, kDarkFrame);
}

}  // namespace vx
